// Node maps: the features of a device, as its GenICam description (schema 1.0 or 1.1) defines them.
//
//     GenApi::CNodeMapRef map;
//     map->LoadXMLFromString(description);
//     map->Connect(&port);
//     if (const GenApi::CIntegerPtr width = map->GetNode("Width"); GenApi::IsWritable(width)) {
//         width->SetValue(width->GetMax());
//     }
#pragma once

#include "genapi/Exceptions.h"
#include "genapi/Interfaces.h"
#include "genapi/NodeMapRef.h"
#include "genapi/Pointer.h"
