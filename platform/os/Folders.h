#pragma once

#include <filesystem>

/// The standard folders, read from the environment on every call. None of them is created here.
/// A folder is empty when neither its variable nor the user's home is known.
namespace kq::os {

std::filesystem::path DataHome();             ///< $XDG_DATA_HOME, or ~/.local/share
std::filesystem::path UserConfigHome();       ///< $XDG_CONFIG_HOME, or ~/.config
std::filesystem::path MachineConfigFolder();  ///< the first of $XDG_CONFIG_DIRS, or /etc/xdg
std::filesystem::path RuntimeFolder();        ///< $XDG_RUNTIME_DIR, or a folder of this user's below the temporary one

/// Creates the runtime folder if need be. False when it cannot be made or belongs to somebody else.
bool EnsureRuntimeFolder();

/// The folder of the shared library or program that `address` lies in.
std::filesystem::path FolderOfModule(const void* address);

}  // namespace kq::os
