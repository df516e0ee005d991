#pragma once
// What "CreateData_ARCLS" computes before it writes, apart from the operation, for the
// benchmark that holds its preview to it: generate's reads of the records, holdings and
// quotations of the ids (in a read-only transaction, without the row locks and the whole rows
// generate keeps for its audit), its checks and its posting plan per record, in generate's
// order. Nothing is written, nothing answered. Not installed; the host and the network layer
// use the engine's calls.
#include "qyappserver_export.h"
#include <QDate>
#include <QList>
#include <QString>

class AppServerEngine;

// The number of records generate would post; -1 with generate's text when it would refuse
// one (the operation refuses the whole call then).
QYAPPSERVER_EXPORT int planGeneration(AppServerEngine &engine, int operatorId, const QList<int> &ids, const QDate &date,
                                      QString *error);
