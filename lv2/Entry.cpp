// The LV2 entry points of one machine's plug-in. The build compiles this file
// once per machine, naming the plug-in's URI and the machine's library, which
// lies in the plug-in's bundle beside this binary.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <exception>

#include "FloatEnvironment.h"
#include "MachinePlugin.h"

#if !defined(ZANDRIK_LV2_URI) || !defined(ZANDRIK_LV2_LIBRARY)
#error "the build names the plug-in's URI and machine library"
#endif

namespace {

MachinePlugin &plugin(LV2_Handle instance) { return *static_cast<MachinePlugin *>(instance); }

LV2_Handle instantiate(LV2_Descriptor const *, double rate, char const *bundle, LV2_Feature const *const *features) {
  FloatEnvironmentScope const environment;
  if (!bundle || !(rate >= 1000.0 && rate <= 768000.0)) return nullptr;
  try {
    return new MachinePlugin(std::filesystem::path(bundle) / ZANDRIK_LV2_LIBRARY, int(std::lround(rate)), features);
  } catch (std::exception const &) {
    return nullptr;
  }
}

// Only a pointer kept, no arithmetic: the one entry outside the machines'
// floating-point environment, since hosts connect the audio ports before every
// run and reading the control register costs more than the rest of the call.
void connectPort(LV2_Handle instance, uint32_t port, void *data) { plugin(instance).connect(port, data); }

void activate(LV2_Handle instance) {
  FloatEnvironmentScope const environment;
  plugin(instance).activate();
}

void run(LV2_Handle instance, uint32_t frames) {
  FloatEnvironmentScope const environment;
  plugin(instance).run(frames);
}

void cleanup(LV2_Handle instance) {
  FloatEnvironmentScope const environment;
  delete &plugin(instance);
}

// A state call in the machines' floating-point environment; a failure is
// reported to the host, never thrown through it.
template <class Call>
LV2_State_Status stateCall(Call &&call) {
  FloatEnvironmentScope const environment;
  try {
    return call();
  } catch (std::exception const &) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      LV2_Feature const *const *) {
  return stateCall([&] { return plugin(instance).save(store, handle); });
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         LV2_Feature const *const *) {
  return stateCall([&] { return plugin(instance).restore(retrieve, handle); });
}

LV2_State_Interface const stateInterface = {save, restore};

void const *extensionData(char const *uri) {
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}

LV2_Descriptor const descriptor = {ZANDRIK_LV2_URI, instantiate, connectPort,  activate, run,
                                   nullptr,         cleanup,     extensionData};

}  // namespace

LV2_SYMBOL_EXPORT LV2_Descriptor const *lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : nullptr; }
