#pragma once
// How long the program's connections wait for another's lock, for the life
// of a test's object (a test that meets a lock on purpose need not wait long).
#include "shell/Database.h"

struct BusyTimeout {
    int saved = BusyTimeoutMs();
    explicit BusyTimeout(int ms) { SetBusyTimeoutMs(ms); }
    ~BusyTimeout() { SetBusyTimeoutMs(saved); }
};
