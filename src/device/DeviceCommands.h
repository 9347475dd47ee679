// The commands of this subsystem, as rows of name and handler.
#ifndef TERVAN_DEVICE_DEVICECOMMANDS_H
#define TERVAN_DEVICE_DEVICECOMMANDS_H

#include "shell/Command.h"

const CommandTable& DeviceCommands();

#endif
