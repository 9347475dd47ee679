#include "device/DeviceCommands.h"

const CommandTable& DeviceCommands() {
    static const CommandTable table = {};
    return table;
}
