#pragma once

#include "kqhost/CommandLine.h"
#include "kqhost/Workbench.h"

/// Each step prints its result on standard output, and throws when it fails.
namespace kqhost {

void List(const Workbench& bench);
void Tree(const Located& start);
void Get(const Located& property);
void Set(const Located& property, const std::string& value);
void Call(const Located& method, const std::vector<std::string>& arguments);
void Grab(Device& camera, const Step& step);

}  // namespace kqhost
