/*
 * Gives the library built from it a file version to read.
 */
#include "os/FileVersion.h"

KQ_DEFINE_FILE_VERSION();
