/*
 * Sorts the words of a command line into those of the first machine, returned for the main parser,
 * and one ChainSegment for each later machine. splitChain() cuts at each "--" and gives every
 * later part to parseSegment(), which reads the machine's own options itself and collects run-wide
 * ones in a list shared by all parts. That list is then added to the first machine's words.
 * Commands other than run are not cut; their words only pass through pushWord().
 */
#include "Chain.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <set>

#include "CommandFlags.h"

namespace {

// Run-wide options, which any segment may hold: those followed by a value, then flags.
std::set<std::string> const runValueOptions{"-i",    "--input",        "-o",      "--output", "--rate",   "--bpm",
                                            "--tpb", "--tick-samples", "--block", "--tail",   "--format", "--subtype"};
// Matched as whole words, so "--quiet=1" is not taken as a flag and is refused in a later segment.
std::set<std::string> const runFlags{"--align", "--no-align", "-q", "--quiet"};

// The value of a machine's own option, from "--name=VALUE" or the next argument.
std::string optionValue(std::vector<std::string> const &segment, std::size_t &i, std::string const &name,
                        std::string const &where) {
  std::string const &word = segment[i];
  // `name` ends at the first '=', so later ones belong to the value: "--set=a=b" gives "a=b", and
  // "--key=" gives an empty value.
  if (word.size() > name.size()) return word.substr(name.size() + 1);
  if (i + 1 >= segment.size()) throw HostError(where + ": " + name + " needs a value");
  // Moves the caller's index too, or its loop would take the value for a machine name.
  return segment[++i];
}

ChainSegment parseSegment(std::vector<std::string> const &segment, std::vector<std::string> &runWide,
                          std::size_t number) {
  std::string const where = "machine " + std::to_string(number) + " of the chain";
  ChainSegment parsed;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    std::string const &word = segment[i];
    // Without a '=' find() gives npos and the name is the whole word. Name and word being equal
    // thus means that the value is the next argument.
    std::string const name = word.substr(0, word.find('='));
    if (runFlags.count(word)) {
      runWide.push_back(word);
    } else if (runValueOptions.count(name)) {
      // Passed on as written and not checked here: "--rate=48000" moves as one word, "--rate
      // 48000" as two.
      runWide.push_back(word);
      if (name == word) {
        if (i + 1 >= segment.size()) throw HostError(where + ": " + word + " needs a value");
        runWide.push_back(segment[++i]);
      }
    } else if (name == "--set") {
      parsed.sets.push_back(optionValue(segment, i, name, where));
    } else if (name == "--attr") {
      parsed.attrs.push_back(optionValue(segment, i, name, where));
    } else if (name == "--key") {
      // Given twice, the last value holds, while --set and --attr keep all of theirs in order.
      parsed.key = optionValue(segment, i, name, where);
    } else if (name == "--state-in") {
      parsed.stateIn = optionValue(segment, i, name, where);
    } else if (name == "--state-out") {
      parsed.stateOut = optionValue(segment, i, name, where);
    } else if (name == "--tracks") {
      parsed.tracks = parseInteger(optionValue(segment, i, name, where), where + ": --tracks");
      // Zero is refused, so a count of 0 in the result means the option was not given.
      if (parsed.tracks < 1 || parsed.tracks > 1024) throw HostError(where + ": --tracks is not within 1 to 1024");
    } else if (word.size() > 1 && word[0] == '-') {
      throw HostError(where + ": " + word + " is not an option a machine in a chain takes");
    } else if (parsed.machine.empty()) {
      // A lone "-" also gets here, as the option test above needs a second character.
      parsed.machine = word;
    } else {
      throw HostError(where + " is '" + parsed.machine + "': '" + word +
                      "' is more than one machine (a '--' goes between machines)");
    }
  }
  // Tested after the loop, so the machine may stand anywhere among its options.
  if (parsed.machine.empty()) throw HostError(where + ": no machine named before its options");
  return parsed;
}

// "-o=FILE" as "-o FILE", as "--output=FILE" is: CLI11 would take "=FILE" as
// the short option's value.
void pushWord(std::vector<std::string> &words, std::string const &word) {
  // "-o=a.wav" becomes "-o" and "a.wav"; a long option has '-' as its second character and is kept
  // whole. The cast is needed because isalpha is undefined for negative char values.
  if (word.size() > 2 && word[0] == '-' && std::isalpha((unsigned char)word[1]) && word[2] == '=') {
    words.push_back(word.substr(0, 2));
    words.push_back(word.substr(3));
  } else {
    words.push_back(word);
  }
}

}  // namespace

std::vector<std::string> splitChain(int argc, char const *const *argv, std::vector<ChainSegment> &segments) {
  // The program name and the command, or fewer when argc is below 2.
  std::vector<std::string> head(argv, argv + std::min(argc, 2));
  if (argc < 2 || std::string(argv[1]) != "run") {
    for (int i = 2; i < argc; ++i) pushWord(head, argv[i]);
    return head;
  }
  // Starts with one empty part, so back() is valid before any "--" is met.
  std::vector<std::vector<std::string>> parts(1);
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--")
      parts.emplace_back();
    else
      pushWord(parts.back(), argv[i]);
  }
  head.insert(head.end(), parts.front().begin(), parts.front().end());
  std::vector<std::string> runWide;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    // Two "--" in a row or one at the end leave an empty part: "run A -- B --" fails for machine
    // 3.
    if (parts[k].empty())
      throw HostError("machine " + std::to_string(k + 1) +
                      " of the chain is empty: each '--' is followed by a machine and its options");
    segments.push_back(parseSegment(parts[k], runWide, k + 1));
  }
  // "run A -i in.wav -- B --set x=1 -o out.wav" thus returns "run A -i in.wav -o out.wav" after
  // the program name, and one segment: B with x=1.
  head.insert(head.end(), runWide.begin(), runWide.end());
  return head;
}
