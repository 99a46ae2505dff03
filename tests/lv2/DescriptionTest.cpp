// The plug-ins' Turtle as a host reads it through lilv: names, port groups,
// descriptions, licence, maintainer, version and presets.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PluginHost.h"

namespace {

// For nodes the caller owns. Nodes taken from a collection or returned by a const getter belong to
// lilv and must not be wrapped in this.
struct NodeDeleter {
  void operator()(LilvNode *node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

Node uri(char const *text) { return Node(lilv_new_uri(PluginWorld::get().world(), text)); }

// The one value of `subject`'s `property` as text ("" when there is none).
std::string valueOf(LilvNode const *subject, char const *property) {
  Node const p = uri(property);
  // The null object is the wildcard: any value of the property matches. The node returned is the
  // caller's to free.
  Node const value(lilv_world_get(PluginWorld::get().world(), subject, p.get(), nullptr));
  // The text belongs to the node, and is copied into the returned string before the node is freed.
  return value ? lilv_node_as_string(value.get()) : "";
}

// The plug-in's own value (lilv loads the plug-in's data for it).
std::string pluginValue(LilvPlugin const *plugin, char const *property) {
  Node const p = uri(property);
  // The collection is the caller's, but its first node is not, so the text is copied before the
  // collection is freed. No collection or an empty one gives "", and of several values only the
  // first counts.
  LilvNodes *const values = lilv_plugin_get_value(plugin, p.get());
  std::string const text = values && lilv_nodes_size(values) ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
  lilv_nodes_free(values);
  return text;
}

// The symbol is made a plain string node, not a URI. The result is null when the plug-in has no
// such port, and belongs to the plug-in.
LilvPort const *portOf(LilvPlugin const *plugin, std::string const &symbol) {
  Node const s(lilv_new_string(PluginWorld::get().world(), symbol.c_str()));
  return lilv_plugin_get_port_by_symbol(plugin, s.get());
}

// Works like pluginValue, with the same "" for a missing value, but asks about one port.
std::string portValue(LilvPlugin const *plugin, LilvPort const *port, char const *property) {
  Node const p = uri(property);
  LilvNodes *const values = lilv_port_get_value(plugin, port, p.get());
  std::string const text = values && lilv_nodes_size(values) ? lilv_node_as_string(lilv_nodes_get_first(values)) : "";
  lilv_nodes_free(values);
  return text;
}

constexpr char const *rdfsComment = "http://www.w3.org/2000/01/rdf-schema#comment";
constexpr char const *lv2Name = "http://lv2plug.in/ns/lv2core#name";
constexpr char const *pgGroup = "http://lv2plug.in/ns/ext/port-groups#group";

char const *const slugs[] = {"softclip", "compressor", "expander", "filter", "parameq", "parameqlin", "freezer"};

// A missing comment comes back as "" and fails the same size check as one that is too short; at
// least 21 characters are needed for a plug-in and 11 for a port.
TEST(Description, EveryPluginAndPortSaysWhatItDoes) {
  for (char const *slug : slugs) {
    SCOPED_TRACE(slug);
    LilvPlugin const *plugin = PluginWorld::get().plugin(slug);
    EXPECT_GT(pluginValue(plugin, rdfsComment).size(), 20u);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
      LilvPort const *port = lilv_plugin_get_port_by_index(plugin, i);
      std::string const symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      EXPECT_GT(portValue(plugin, port, rdfsComment).size(), 10u) << symbol;
    }
  }
}

TEST(Description, NamesTheLicenceMaintainerAndVersion) {
  for (char const *slug : slugs) {
    SCOPED_TRACE(slug);
    LilvPlugin const *plugin = PluginWorld::get().plugin(slug);
    EXPECT_EQ(pluginValue(plugin, "http://usefulinc.com/ns/doap#license"), "http://opensource.org/licenses/MIT");
    // Unlike the port's symbol, this is a new node to be freed, and it is null when no name is
    // given, so it is checked before its text is read.
    Node const author(lilv_plugin_get_author_name(plugin));
    ASSERT_TRUE(author);
    EXPECT_STREQ(lilv_node_as_string(author.get()), "Jan Zandrik");
    // The values are compared as text, because pluginValue returns the literal's string.
    EXPECT_EQ(pluginValue(plugin, "http://lv2plug.in/ns/lv2core#minorVersion"), "2");
    EXPECT_EQ(pluginValue(plugin, "http://lv2plug.in/ns/lv2core#microVersion"), "0");
  }
}

// Bands counted from 0 as the graph window numbers its handles, each in a
// group of its own; everything else in the machine's global group. The
// groups' URIs sort in the order they are shown.
struct GroupCase {
  // `group` is the part of the group's URI after the '#', and `groupName` the name a host shows
  // for it.
  std::string slug, symbol, name, group, groupName;
};

TEST(Description, PortsSitInTheirGroups) {
  // Global takes number 00, so band n has n + 1: band 0 is group-01 and band 15 is group-16. The
  // two digits keep band 1's group-02 ahead of band 9's group-10 in text order.
  GroupCase const cases[] = {
      {"parameq", "b0_freq", "Band 0 Freq", "group-01-band0", "Band 0"},
      {"parameq", "b3_q", "Band 3 Q", "group-04-band3", "Band 3"},
      {"parameq", "b15_filter_type", "Band 15 Filter Type", "group-16-band15", "Band 15"},
      {"parameq", "inertia", "Inertia", "group-00-global", "Global"},
      {"parameq", "bands", "Bands", "group-00-global", "Global"},
      {"parameqlin", "b6_gain", "Band 6 Gain", "group-07-band6", "Band 6"},
      {"parameqlin", "filter_length", "Filter Length (ms)", "group-00-global", "Global"},
      {"compressor", "ratio", "Ratio", "group-00-global", "Global"},
      {"freezer", "freeze", "Freeze", "group-00-global", "Global"},
  };
  for (GroupCase const &c : cases) {
    SCOPED_TRACE(c.slug + " " + c.symbol);
    LilvPlugin const *plugin = PluginWorld::get().plugin(c.slug);
    LilvPort const *port = portOf(plugin, c.symbol);
    ASSERT_NE(port, nullptr);
    Node const name(lilv_port_get_name(plugin, port));
    EXPECT_STREQ(lilv_node_as_string(name.get()), c.name.c_str());
    std::string const group = portValue(plugin, port, pgGroup);
    EXPECT_EQ(group, "urn:zandrik:lv2:" + c.slug + "#" + c.group);
    // The URI's text becomes a node again so that the group itself can be asked for its name.
    // valueOf finds only data already loaded, and the port queries above have made lilv load the
    // plug-in's.
    Node const groupNode = uri(group.c_str());
    EXPECT_EQ(valueOf(groupNode.get(), lv2Name), c.groupName);
  }
  // Checks the upper end: one band past the last must not exist.
  EXPECT_EQ(portOf(PluginWorld::get().plugin("parameq"), "b16_freq"), nullptr) << "16 bands, 0 to 15";
}

TEST(Description, EveryControlHasAGroupAndTheEqualisersSeventeen) {
  for (char const *slug : slugs) {
    SCOPED_TRACE(slug);
    LilvPlugin const *plugin = PluginWorld::get().plugin(slug);
    // Audio and other ports are passed over, as only controls need a group.
    Node const control = uri(LILV_URI_CONTROL_PORT);
    std::set<std::string> groups;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
      LilvPort const *port = lilv_plugin_get_port_by_index(plugin, i);
      if (!lilv_port_is_a(plugin, port, control.get())) continue;
      std::string const group = portValue(plugin, port, pgGroup);
      EXPECT_FALSE(group.empty()) << lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      groups.insert(group);
    }
    // True when the slug starts with "parameq", which takes in both "parameq" and "parameqlin".
    bool const equaliser = std::string(slug).rfind("parameq", 0) == 0;
    // 16 bands and the global group make 17. The set counts a group once however many ports share
    // it.
    EXPECT_EQ(groups.size(), equaliser ? 17u : 1u);
  }
}

// The presets a host lists, by their labels.
std::set<std::string> presetLabels(std::string const &slug) {
  LilvPlugin const *plugin = PluginWorld::get().plugin(slug);
  Node const preset = uri("http://lv2plug.in/ns/ext/presets#Preset");
  // Finds the resources of the preset type that say they apply to this plug-in. The nodes in the
  // loop belong to this collection, so it is freed only afterwards.
  LilvNodes *const related = lilv_plugin_get_related(plugin, preset.get());
  std::set<std::string> labels;
  LILV_FOREACH(nodes, i, related) {
    LilvNode const *node = lilv_nodes_get(related, i);
    // A bundle's manifest may merely name a preset and point to the file with the rest. Without
    // loading that first, the label could come back as "".
    lilv_world_load_resource(PluginWorld::get().world(), node);
    labels.insert(valueOf(node, "http://www.w3.org/2000/01/rdf-schema#label"));
  }
  lilv_nodes_free(related);
  return labels;
}

// Whole sets are compared, so an extra preset fails as a missing one does, while the order doesn't
// matter. Two presets with the same label would count as one.
TEST(Description, ListsThePresets) {
  struct Case {
    std::string slug;
    std::set<std::string> labels;
  };
  std::set<std::string> const equaliser = {"Low cut at 80 Hz", "Vocal presence", "Loudness smile", "Telephone"};
  Case const cases[] = {
      {"softclip", {"Gentle warmth", "Crunch", "Heavy fuzz"}},
      {"compressor", {"Gentle bus glue", "Vocal levelling", "Drum punch", "Ducking from the side-chain"}},
      {"expander", {"Gentle noise reduction", "Tight drums"}},
      {"filter", {"Low cut at 80 Hz", "Warm low-pass", "Resonant low-pass for sweeps"}},
      {"parameq", equaliser},
      {"parameqlin", equaliser},
      {"freezer", {"Long freeze", "Frozen pad under the live sound", "Ready to freeze"}},
  };
  for (Case const &c : cases) EXPECT_EQ(presetLabels(c.slug), c.labels) << c.slug;
}

}  // namespace
