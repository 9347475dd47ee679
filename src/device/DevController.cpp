#include "device/DevController.h"

DevController* dc = nullptr;

void DevController::Clear() {}
