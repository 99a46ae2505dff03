// Writes an LV2 bundle's description (manifest.ttl and the plug-in's Turtle)
// from a machine's own records and value texts, through the same port layout
// the plug-in builds when it starts.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "MachineSession.h"
#include "PluginLayout.h"
#include "PortComments.h"
#include "Showcase.h"
#include "UiNames.h"
#include "ValueChoice.h"

namespace {

// The project's licence (LICENSE).
constexpr char const *licence = "http://opensource.org/licenses/MIT";

// Escapes quotes and backslashes, so 5" becomes "5\"" in the output. Other characters pass
// unchanged, so the text must hold no line breaks, which this short form of a Turtle string can't
// contain.
std::string quoted(std::string const &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Enough digits that the host reads back the very float the plug-in uses.
std::string number(double value) {
  char text[32];
  // Trailing zeros are dropped, so 440 comes out as "440", which Turtle reads as an integer. That
  // will do for port ranges; presets go through decimal() instead.
  std::snprintf(text, sizeof text, "%.9g", value);
  std::string out = text;
  return out == "-0" ? "0" : out;
}

// The result is placed straight after units:unit, so it is either a known term or a whole unit
// written inline. An empty string tells writeControl to leave the line out.
std::string unitOf(PortUnit unit) {
  switch (unit) {
    case PortUnit::none: return "";
    case PortUnit::hertz: return "units:hz";
    case PortUnit::decibel: return "units:db";
    case PortUnit::millisecond: return "units:ms";
    case PortUnit::percent: return "units:pc";
    case PortUnit::ticks:
      return "[ a units:Unit ; rdfs:label \"ticks\" ; units:symbol \"ticks\" ; units:render \"%.2f ticks\" ]";
    case PortUnit::ratio:
      return "[ a units:Unit ; rdfs:label \"ratio\" ; units:symbol \"1:\" ; units:render \"1:%.2f\" ]";
  }
  return "";
}

// The port groups: one per band, one for everything else of the machine.
std::string groupSymbol(ControlPort const &port) {
  // Ports of any role other than band, such as attributes and the latency, share the one global
  // group.
  return port.role == ControlRole::band ? "band" + std::to_string(port.track) : "global";
}
// Numbered in the order they should appear (global first, then the bands in
// order), since some hosts (jalv) lay groups out sorted by their URI.
std::string groupUri(std::string const &uri, ControlPort const &port) {
  // Band numbers start at 0 and global takes place 00, so band 3 becomes #group-04-band3. The
  // leading zero keeps text order equal to number order up to 99: without it, 10 would sort before
  // 2.
  int const order = port.role == ControlRole::band ? port.track + 1 : 0;
  return "<" + uri + "#group-" + (order < 10 ? "0" : "") + std::to_string(order) + "-" + groupSymbol(port) + ">";
}

void writeGroups(std::ostream &out, std::string const &uri, PluginLayout const &layout) {
  std::vector<std::string> written;
  for (ControlPort const &port : layout.controls()) {
    std::string const symbol = groupSymbol(port);
    // Many ports share a group, but its description must appear once. Groups come out in the order
    // their first port appears in the layout, under the same URI that writeControl refers to.
    if (std::find(written.begin(), written.end(), symbol) != written.end()) continue;
    written.push_back(symbol);
    std::string const name = port.role == ControlRole::band ? "Band " + std::to_string(port.track) : "Global";
    out << groupUri(uri, port) << "\n  a pg:Group ;\n  lv2:symbol " << quoted(symbol) << " ;\n  lv2:name "
        << quoted(name) << " ;\n  rdfs:label " << quoted(name) << " .\n\n";
  }
}

// Gives the machine's own name for what the port controls, which controlComment uses as a key. The
// machine keeps band parameters after the global ones in a single array: with 4 globals, band
// parameter 1 is Parameters[5]. Ports of other roles have no such record and get an empty name.
std::string parameterName(CMachineInfo const &info, ControlPort const &port) {
  switch (port.role) {
    case ControlRole::global: return info.Parameters[port.param]->Name;
    case ControlRole::band: return info.Parameters[info.numGlobalParameters + port.param]->Name;
    case ControlRole::attribute: return info.Attributes[port.param]->Name;
    default: return "";
  }
}

// Writes the inside of one port's brackets; describe() writes the brackets themselves. Each
// statement ends in a semicolon, so optional lines can be left out without disturbing their
// neighbours, and Turtle accepts the last semicolon before the closing bracket.
void writeControl(std::ostream &out, CMachineInfo const &info, std::string const &uri, ControlPort const &port,
                  int index) {
  out << "    a lv2:ControlPort , " << (port.output ? "lv2:OutputPort" : "lv2:InputPort") << " ;\n"
      << "    lv2:index " << index << " ;\n"
      << "    lv2:symbol " << quoted(port.symbol) << " ;\n"
      << "    lv2:name " << quoted(port.name) << " ;\n"
      << "    rdfs:comment " << quoted(controlComment(info.Name, port, parameterName(info, port))) << " ;\n"
      << "    pg:group " << groupUri(uri, port) << " ;\n";
  std::vector<std::string> properties;
  // The latency is a value the plug-in reports, so it gets no default or range, and its unit is
  // fixed to frames further down whatever the port's own unit says.
  if (port.role == ControlRole::latency) {
    out << "    lv2:designation lv2:latency ;\n";
    properties = {"lv2:reportsLatency", "lv2:integer"};
  } else {
    out << "    lv2:default " << number(port.defaultValue) << " ;\n"
        << "    lv2:minimum " << number(port.minimum) << " ;\n"
        << "    lv2:maximum " << number(port.maximum) << " ;\n";
    PortScale const *scale = port.scale;
    // A port may have no scale at all; it then counts as raw, and the tests below must check the
    // pointer before using it.
    PortKind const kind = scale ? scale->kind() : PortKind::raw;
    // The order matters: a toggle is never also marked as an integer, and the side-chain switch is
    // a toggle by its role, whatever its scale says.
    if (kind == PortKind::toggle || port.role == ControlRole::sideChainSwitch)
      properties.push_back("lv2:toggled");
    else if (kind == PortKind::enumeration)
      properties = {"lv2:integer", "lv2:enumeration"};
    else if (port.integer)
      properties.push_back("lv2:integer");
    if (scale && scale->logarithmic()) properties.push_back("pprops:logarithmic");
    if (port.notAutomatic) properties.push_back("pprops:notAutomatic");
    if (scale && (kind == PortKind::enumeration || kind == PortKind::number)) {
      // The points are gathered first because the separators depend on which one is last: the
      // first opens the statement, later ones start with a comma, and the last ends in a
      // semicolon. On a number scale only the infinite ends have labels, so there are at most two
      // points, and with none nothing is written.
      std::vector<std::string> points;
      for (int raw = scale->lowest(); raw <= scale->highest(); ++raw)
        if (!scale->label(raw).empty())
          points.push_back("[ rdfs:label " + quoted(scale->label(raw)) + " ; rdf:value " + number(scale->value(raw)) +
                           " ]");
      for (std::size_t i = 0; i < points.size(); ++i)
        out << (i == 0 ? "    lv2:scalePoint " : "      , ") << points[i] << (i + 1 == points.size() ? " ;\n" : "\n");
    }
  }
  if (!properties.empty()) {
    out << "    lv2:portProperty ";
    for (std::size_t i = 0; i < properties.size(); ++i) out << (i ? " , " : "") << properties[i];
    out << " ;\n";
  }
  std::string const unit = unitOf(port.role == ControlRole::latency ? PortUnit::none : port.unit);
  if (port.role == ControlRole::latency)
    out << "    units:unit units:frame ;\n";
  else if (!unit.empty())
    out << "    units:unit " << unit << " ;\n";
}

// Builds the whole Turtle text in memory: prefixes, port groups, then the plug-in with its ports.
// Prefixes must come before their first use, and the plug-in class is written as given, so its own
// prefix has to be one of those declared here.
std::string describe(MachineSession &session, PluginLayout const &layout, std::string const &uri,
                     std::string const &pluginClass, bool hardRealTime) {
  CMachineInfo const &info = session.info();
  std::ostringstream out;
  out << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
         "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
         "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
         "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
         "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
         "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
         "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
         "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
         "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
         "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";
  writeGroups(out, uri, layout);
  out << "<" << uri << ">\n"
      << "  a lv2:Plugin , " << pluginClass << " , doap:Project ;\n"
      << "  doap:name " << quoted(info.Name) << " ;\n"
      << "  lv2:shortName " << quoted(info.ShortName) << " ;\n"
      << "  rdfs:comment " << quoted(pluginComment(info.Name)) << " ;\n"
      << "  doap:license <" << licence << "> ;\n"
      << "  doap:maintainer [ foaf:name " << quoted(info.Author) << " ] ;\n"
      << "  doap:release [ doap:revision " << quoted(ZANDRIK_VERSION) << " ] ;\n"
      << "  lv2:minorVersion " << ZANDRIK_VERSION_MINOR << " ;\n"
      << "  lv2:microVersion " << ZANDRIK_VERSION_MICRO << " ;\n"
      << "  lv2:optionalFeature urid:map" << (hardRealTime ? " , lv2:hardRTCapable" : "") << " ;\n"
      << "  lv2:extensionData state:interface ;\n";
  // One counter numbers the audio ports, then the time port, then the controls. Hosts connect
  // ports by this index, so the order has to agree with the plug-in's own; a port added here must
  // be added there at the same place.
  int index = 0;
  // Opens the port list at index 0 and otherwise closes the previous port before opening the next.
  // It must therefore run before the index is raised for the port it introduces.
  auto separator = [&] { out << (index == 0 ? "  lv2:port [\n" : "  ] , [\n"); };
  for (AudioPort const &a : layout.audio()) {
    separator();
    out << "    a lv2:AudioPort , " << (a.input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "    lv2:index " << index << " ;\n"
        << "    lv2:symbol " << quoted(a.symbol) << " ;\n"
        << "    lv2:name " << quoted(a.name) << " ;\n"
        << "    rdfs:comment " << quoted(audioComment(a.input, a.sideChain, a.channel)) << " ;\n";
    if (a.sideChain) out << "    lv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n";
    ++index;
  }
  separator();
  out << "    a atom:AtomPort , lv2:InputPort ;\n"
      << "    atom:bufferType atom:Sequence ;\n"
      << "    atom:supports time:Position ;\n"
      << "    lv2:designation lv2:control ;\n"
      << "    lv2:portProperty lv2:connectionOptional ;\n"
      << "    lv2:index " << index << " ;\n"
      << "    lv2:symbol " << quoted(PluginLayout::timeSymbol) << " ;\n"
      << "    lv2:name \"Time\" ;\n"
      << "    rdfs:comment " << quoted(timeComment()) << " ;\n";
  ++index;
  for (ControlPort const &port : layout.controls()) {
    separator();
    // The index is raised only after its value has been passed on, so the first control gets the
    // number right after the time port.
    writeControl(out, info, uri, port, index++);
  }
  out << "  ] .\n";
  return out.str();
}

// The bundle's manifest: the plug-in, and for a machine with a graph window
// that window as its user interface, three times: embedded in the host's
// window as an X11 UI, driven through the show and idle interfaces, and as an
// external UI widget. All reach the machine through the plug-in instance, so
// they live in the plug-in's binary.
std::string manifest(std::string const &uri, std::string const &binary, std::string const &slug, bool graph) {
  std::string out = graph ? "@prefix kx: <http://kxstudio.sf.net/ns/lv2ext/external-ui#> .\n" : "";
  out +=
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  if (graph) out += "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n";
  // The statement is left without its full stop, since it either ends here or goes on with the
  // list of user interfaces.
  out += "\n<" + uri + ">\n  a lv2:Plugin ;\n  lv2:binary <" + binary + "> ;\n  rdfs:seeAlso <" + slug + ".ttl>";
  if (!graph) return out + " .\n";
  // These suffixes are the ones the plug-in's UI descriptors are built with. A host looks for a
  // descriptor by the URI it read here, so the URI given on the command line must equal the one
  // compiled into the binary.
  std::string const graphUi = uri + ZANDRIK_LV2_GRAPH_UI_SUFFIX, externalUi = uri + ZANDRIK_LV2_EXTERNAL_UI_SUFFIX,
                    x11Ui = uri + ZANDRIK_LV2_X11_UI_SUFFIX;
  std::string const instanceAccess = "<http://lv2plug.in/ns/ext/instance-access>";
  out += " ;\n  ui:ui <" + x11Ui + "> , <" + graphUi + "> , <" + externalUi + "> .\n\n";
  // The required features mirror what the UI's instantiate() refuses to start without: the plug-in
  // instance and a parent window. Resizing is optional because the window merely stops asking for
  // a size when the host offers no such feature.
  out += "<" + x11Ui + ">\n  a ui:X11UI ;\n  lv2:binary <" + binary + "> ;\n  lv2:requiredFeature " + instanceAccess +
         " , ui:parent ;\n  lv2:optionalFeature ui:resize , ui:idleInterface ;\n"
         "  lv2:extensionData ui:idleInterface , ui:resize .\n\n";
  out += "<" + graphUi + ">\n  a ui:UI ;\n  lv2:binary <" + binary + "> ;\n  lv2:requiredFeature " + instanceAccess +
         " ;\n  lv2:extensionData ui:showInterface , ui:idleInterface .\n\n";
  out += "<" + externalUi + ">\n  a kx:Widget ;\n  lv2:binary <" + binary + "> ;\n  lv2:requiredFeature " +
         instanceAccess + " , kx:Host .\n\n";
  // No schema installed with LV2 describes the external UI extension's terms.
  out +=
      "kx:Widget\n  a rdfs:Class ;\n  rdfs:subClassOf ui:UI ;\n  rdfs:label \"External UI widget\" .\n\n"
      "kx:Host\n  a lv2:Feature ;\n  rdfs:label \"External UI host\" .\n";
  return out;
}

// The plug-in's presets, the rows of its machine in a presets file: every
// input control at its port default, then the row's settings, each at the port
// value the plug-in reads back as the raw value machine-host chooses for it.
struct Preset {
  std::string uri, label;
  std::vector<std::pair<std::string, float>> ports;  // symbol, value
};

// A preset's value as a decimal literal, which hosts read as a float (an
// integer literal would reach them as an integer).
std::string decimal(float value) {
  std::string const text = number(value);
  // A number that already has a point or an exponent stays as it is: 0.5 and 1e+09 are kept, while
  // 440 becomes 440.0.
  return text.find_first_of(".e") == std::string::npos ? text + ".0" : text;
}

// The label goes into the URI as it stands, so it must hold only characters allowed there, and two
// presets of one plug-in need different labels.
std::string presetUri(std::string const &uri, std::string const &label) { return uri + "#preset-" + label; }

// Starts from the port defaults and lays the row's settings over them in turn: band count,
// attributes, side-chain, then parameter changes. A later setting for the same port replaces an
// earlier one. A setting that finds no port throws, so a preset is never written with part of its
// row missing.
Preset preset(MachineSession &session, PluginLayout const &layout, std::string const &uri, Showcase const &row) {
  CMachineInfo const &info = session.info();
  std::vector<ControlPort> const &controls = layout.controls();
  std::vector<float> values;
  // `values` runs parallel to `controls`, output ports included, so that a position found in one
  // can index the other.
  for (ControlPort const &port : controls) values.push_back(port.defaultValue);
  // The value of the one port `matches` picks.
  auto set = [&](auto const &matches, auto const &value, std::string const &what) {
    auto const at = std::find_if(controls.begin(), controls.end(), matches);
    if (at == controls.end()) throw HostError("preset " + row.label + ": no port for " + what);
    values[std::size_t(at - controls.begin())] = value(*at);
  };
  auto constant = [](float value) { return [value](ControlPort const &) { return value; }; };
  // A row that names no band count leaves that port at its default, and its changes are checked
  // against the machine's minimum.
  int const tracks = row.tracks > 0 ? row.tracks : info.minTracks;
  if (row.tracks > 0)
    set([](ControlPort const &p) { return p.role == ControlRole::bandCount; }, constant(float(row.tracks)), "tracks");
  for (std::string const &text : row.attributes) {
    // Attributes go to their port as the parsed number itself, without passing through a scale as
    // parameters do below.
    auto const [index, value] = parseAttribute(info, text);
    set([&](ControlPort const &p) { return p.role == ControlRole::attribute && p.param == index; },
        constant(float(value)), text);
  }
  if (row.sideChain)
    set([](ControlPort const &p) { return p.role == ControlRole::sideChainSwitch; }, constant(1.0f), "the side-chain");
  ValueTexts texts(info, [&](int index, int raw) { return session.describe(index, raw); });
  for (std::string const &text : row.changes) {
    ParameterChange const c = parseChange(info, text, &texts);
    // A preset holds one value per port and has no notion of time, so only changes at tick 0 fit.
    // Bands count from 0: with 2 in use, tracks 0 and 1 pass and 2 is refused.
    if (c.tick != 0 || c.track >= tracks)
      throw HostError("preset " + row.label + ": '" + text + "' is not at the start, or not in a band in use");
    auto const matches = [&](ControlPort const &p) {
      // A negative track marks a global parameter. The role has to be compared as well, because
      // global and band parameters are each numbered from 0 and the number alone would be
      // ambiguous.
      return p.param == c.param &&
             (c.track < 0 ? p.role == ControlRole::global : p.role == ControlRole::band && p.track == c.track);
    };
    set(
        matches, [&](ControlPort const &p) { return p.scale->value(c.value); }, text);
  }
  Preset out{presetUri(uri, row.label), row.title.empty() ? row.label : row.title, {}};
  // Output ports are the plug-in's to set, so they are left out of the preset.
  for (std::size_t k = 0; k < controls.size(); ++k)
    if (!controls[k].output) out.ports.emplace_back(controls[k].symbol, values[k]);
  return out;
}

std::string presetsText(std::string const &uri, std::vector<Preset> const &presets) {
  std::ostringstream out;
  out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  for (Preset const &p : presets) {
    out << "\n<" << p.uri << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << uri << "> ;\n  rdfs:label " << quoted(p.label)
        << " ;\n  lv2:port";
    // The ports form one comma-separated list under a single lv2:port, with the comma written
    // before each entry but the first.
    for (std::size_t i = 0; i < p.ports.size(); ++i)
      out << (i ? " ,\n    " : " ") << "[ lv2:symbol " << quoted(p.ports[i].first) << " ; pset:value "
          << decimal(p.ports[i].second) << " ]";
    out << " .\n";
  }
  return out.str();
}

// The presets' entries in the manifest, after the plug-in's.
std::string presetsManifest(std::string const &uri, std::vector<Preset> const &presets, std::string const &file) {
  // This text is appended to the manifest and does not stand alone: it relies on the lv2 and rdfs
  // prefixes declared there and adds only its own. Turtle allows a prefix declaration partway
  // through a document.
  std::string out = "\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
  for (Preset const &p : presets)
    out += "\n<" + p.uri + ">\n  a pset:Preset ;\n  lv2:appliesTo <" + uri + "> ;\n  rdfs:seeAlso <" + file + "> .\n";
  return out;
}

void writeFile(std::filesystem::path const &path, std::string const &text) {
  // The text goes to a neighbouring file that is then renamed over the real one, so a failed write
  // leaves the earlier file untouched. Staying in the same folder keeps the rename within one file
  // system.
  std::filesystem::path const partial = path.string() + ".new";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing brings out errors such as a full disk while the old file is still in place. The
    // enclosing block then closes the stream before the rename.
    if (!file.flush()) throw HostError("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app("Writes the LV2 description of a machine's plug-in bundle");
  std::string bundle, library, uri, binary, slug, presetsFile, pluginClass = "lv2:Plugin";
  bool notRealTime = false;
  app.add_option("bundle", bundle, "the bundle folder, holding the machine's library")->required();
  app.add_option("library", library, "the machine's library file, in the bundle")->required();
  app.add_option("uri", uri, "the plug-in's URI")->required();
  app.add_option("binary", binary, "the plug-in's binary file, in the bundle")->required();
  app.add_option("slug", slug, "the name of the plug-in's Turtle file, without .ttl")->required();
  app.add_option("--class", pluginClass, "the plug-in's LV2 class (lv2:...)");
  app.add_option("--presets", presetsFile, "the machine's presets (rows as host/Showcase.h reads them)");
  app.add_flag("--allocates", notRealTime, "the machine allocates in an audio call when some ports change");
  // Returns from main() by itself after a parsing error or a request for help, so nothing below
  // runs in those cases.
  CLI11_PARSE(app, argc, argv);
  try {
    MachineSession session(std::filesystem::path(bundle) / library, 44100);
    CMachineInfo const &info = session.info();
    // The session runs with each attribute at its default and the fewest bands the machine allows.
    // It is started before the layout is built from it, and it must outlive the calls that
    // describe its values.
    std::vector<int> attributes;
    for (int i = 0; i < info.numAttributes; ++i) attributes.push_back(info.Attributes[i]->DefValue);
    session.start(nullptr, attributes, info.minTracks);
    PluginLayout const layout(session);
    writeFile(std::filesystem::path(bundle) / (slug + ".ttl"),
              describe(session, layout, uri, pluginClass, !notRealTime));
    std::vector<Preset> presets;
    if (!presetsFile.empty()) {
      std::ifstream in(presetsFile, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      // This tests the input stream, so a file that can't be opened is reported. An empty file
      // passes, because inserting nothing sets the failure state of `text` and not of `in`.
      if (!in) throw HostError("cannot read " + presetsFile);
      // Rows are matched by the library's file name without folder or extension: sub/name.so
      // selects the rows for "name", and rows for other machines are skipped.
      std::string const deliverable = std::filesystem::path(library).stem().string();
      for (Showcase const &row : parseShowcases(text.str(), presetsFile, "preset"))
        if (row.deliverable == deliverable) presets.push_back(preset(session, layout, uri, row));
      writeFile(std::filesystem::path(bundle) / "presets.ttl", presetsText(uri, presets));
    }
    // Written last, so the files it points to are already in place. The user interfaces are listed
    // only if the machine has the graph command, and the preset entries only if at least one row
    // matched.
    writeFile(std::filesystem::path(bundle) / "manifest.ttl",
              manifest(uri, binary, slug, session.commandIndex(graphCommandName) >= 0) +
                  (presets.empty() ? "" : presetsManifest(uri, presets, "presets.ttl")));
  } catch (std::exception const &error) {
    // Failures thrown as standard exceptions end up here, whether from loading, parsing or
    // writing, and become a message and exit code 1, which lets a build step stop. Files finished
    // before the failure stay in the bundle.
    std::cerr << "lv2-turtle: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
