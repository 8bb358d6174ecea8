// Reading a PNG back through libpng, for tests of the pictures written.
#pragma once

#include <string>

#include "picture.h"

// The picture as it is stored: grey stays grey, colour comes back as red,
// green, blue (alpha, if any, is composed away). False with libpng's
// reason in *error when the file is no PNG libpng can read.
bool ReadPng(const char* path, Picture* picture, std::string* error);
