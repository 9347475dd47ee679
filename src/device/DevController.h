// The device controller: steady-state, transient, small-signal and noise
// analyses of the current structure.
#ifndef TERVAN_DEVICE_DEVCONTROLLER_H
#define TERVAN_DEVICE_DEVCONTROLLER_H

class DevController {
public:
    DevController() = default;
    virtual ~DevController() = default;
    DevController(const DevController&) = delete;
    DevController& operator=(const DevController&) = delete;

    // Deletes the solver objects so the next analysis rebuilds them.
    void Clear();
};

// The one controller; null until the first `device` command.
extern DevController* dc;

#endif
