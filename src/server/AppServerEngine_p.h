#pragma once
// The engine's database connection, for the server library's own code (the demo data), its
// command line (settings, the audit check) and the server's tests, which look at the stored
// rows directly. Not installed; the host and the network layer use the engine's calls.
#include "qyappserver_export.h"

class AppServerEngine;
class ServerDb;

QYAPPSERVER_EXPORT ServerDb &engineDatabase(AppServerEngine &engine);
