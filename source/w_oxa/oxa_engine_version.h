// The engine version text: served by woxa_param_engine_version (the manager)
// and spoken back by the result assembler when asked for it.
#pragma once

namespace VELM_OXA {

constexpr char kOxaEngineVersion[] = "ver_1.0.9.2";

}  // namespace VELM_OXA
