#pragma once
// What carries a service operation to the application server. BussinessMethod hands every
// call to the installed transport; the host installs the in-process engine or the gRPC client
// of a shared application server at start-up, tests install their own. The runtime knows no
// server.
#include "qyvalib_export.h"
#include <QString>
#include <QVariant>
#include <memory>

struct ServiceRequest
{
    QString operation;     // decoded from GBK for the 8-bit overload
    QString parameter;     // likewise
    bool eightBit = false; // which BussinessMethod overload the caller used
};

struct ServiceReply
{
    int result = -1;       // below 0 = failure
    QString errorText;
    // An XML rowset text (QString, or QByteArray holding it in UTF-8 as a network transport
    // receives it), a record set (RecordSet::Ptr, the "interface" form), or null.
    QVariant data;
};

class QYVALIB_EXPORT IServiceTransport
{
public:
    virtual ~IServiceTransport();
    // Must not throw: a transport failure is a reply below 0 with an error text.
    virtual ServiceReply call(const ServiceRequest &request) = 0;
};

// Installs the transport (the runtime owns it); returns the one it replaces.
QYVALIB_EXPORT std::unique_ptr<IServiceTransport> setServiceTransport(std::unique_ptr<IServiceTransport> t);
QYVALIB_EXPORT IServiceTransport *serviceTransport();
