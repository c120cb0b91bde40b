// The directory the voice activity module reads its own files from: the
// configuration "Kestrum.cfg" and the logger configurations "Kestrum.cfu" and
// "waqc.cfu", and against which relative log file names are resolved. The
// module's initialisation sets it from the path it is given; until then, and
// after it is cleared, files are read relative to the working directory.
#pragma once

#include <string>

namespace Kestrum {

// Sets the directory (null or empty: the working directory); the
// configuration file becomes Kestrum.cfg inside it.
void vad_set_module_dir(const char* dir);
// Sets both from the path an initialisation is given: a directory is read as
// <dir>/Kestrum.cfg; any other path names the configuration file itself,
// the directory being the one it lies in; null or empty is ./Kestrum.cfg.
void vad_set_module_path(const char* path);
std::string vad_module_dir();
// `name` inside the module directory ("./name" without one); an absolute
// name is returned as it is.
std::string vad_module_path(const char* name);
// The configuration file a path names, by the rule of vad_set_module_path,
// without changing the module's place.
std::string vad_cfg_file_of(const char* path);
// The configuration file the module reads its sections from.
std::string vad_module_cfg_file();

}  // namespace Kestrum
