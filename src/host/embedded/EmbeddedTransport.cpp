/*
 * Answers service requests by calling an application server engine in the same process. connect
 * opens the database, logs in and hands the engine and the operator's id to a new transport; call
 * then uses that id for each request and converts the engine's reply to the service form.
 */
#include "EmbeddedTransport.h"
#include "AppServerEngine.h"
#include "RowsetXml.h"
#include <exception>

EmbeddedTransport::EmbeddedTransport(std::shared_ptr<AppServerEngine> engine, int operatorId, bool recordSets)
    : m_engine(std::move(engine)), m_operatorId(operatorId), m_recordSets(recordSets)
{
}

EmbeddedTransport::~EmbeddedTransport() = default;

// No transport exists until the log-in has succeeded. On either failure the engine is released on
// return, and error may be null.
std::unique_ptr<EmbeddedTransport> EmbeddedTransport::connect(const QString &database, const QString &login,
                                                              const QString &password, QString *error,
                                                              bool recordSets)
{
    auto engine = std::make_shared<AppServerEngine>();
    QString why;
    if (!engine->open(database, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    const LoginResult r = engine->login(login, password);
    if (!r.ok) {
        if (error) *error = r.errorText;
        return nullptr;
    }
    return std::make_unique<EmbeddedTransport>(std::move(engine), r.operatorId, recordSets);
}

ServiceReply EmbeddedTransport::call(const ServiceRequest &request)
{
    ServiceReply out;
    try {
        const ServerReply r = m_engine->call(m_operatorId, request.operation, request.parameter);
        out.result = r.result;
        out.errorText = r.errorText;
        // An answer without data leaves out.data an invalid QVariant, which tells it apart from an
        // empty record set.
        if (r.data) {
            // The record set is handed over as the shared object itself, not as a copy.
            if (m_recordSets)
                out.data = QVariant::fromValue(r.data);
            else
                out.data = writeRowsetXmlUtf8(*r.data);   // UTF-8 bytes, as off a wire
        }
    } catch (const std::exception &e) {
        // The engine does not throw; a failure to write the answer still must not escape.
        out = ServiceReply();
        // The reply was reset first, so a result already copied from the engine does not travel
        // with the error.
        out.errorText = QString::fromUtf8(e.what());
    }
    return out;
}
