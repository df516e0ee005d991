#pragma once
// Puts the application server engine behind BussinessMethod in the same process: the
// embedded default of the host. The transport calls the engine as the operator who logged
// in through it; answers travel as the record sets themselves (the interface form
// DataToRecordSet takes), so nothing is written to XML and read back in one process; asked
// with `recordSets` false, as rowset XML in UTF-8 bytes, the form of a network transport.
#include "qyembeddedtransport_export.h"
#include "ServiceTransport.h"
#include <QString>
#include <memory>

class AppServerEngine;

class QYEMBEDDEDTRANSPORT_EXPORT EmbeddedTransport : public IServiceTransport
{
public:
    EmbeddedTransport(std::shared_ptr<AppServerEngine> engine, int operatorId, bool recordSets = true);
    ~EmbeddedTransport() override;

    // Opens (or creates) the database and logs in; null with the failure text otherwise.
    static std::unique_ptr<EmbeddedTransport> connect(const QString &database, const QString &login,
                                                      const QString &password, QString *error,
                                                      bool recordSets = true);

    ServiceReply call(const ServiceRequest &request) override;

    int operatorId() const { return m_operatorId; }
    AppServerEngine &engine() const { return *m_engine; }

private:
    std::shared_ptr<AppServerEngine> m_engine;
    int m_operatorId;
    bool m_recordSets;
};
