#pragma once

#include <string>

// True when the path opens as an existing file for reading while others may
// read and write it. A folder, or a file held open without sharing, is absent.
bool FileExists(const std::string& path);
