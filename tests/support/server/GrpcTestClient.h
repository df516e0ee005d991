/*
 * Wraps the generated blocking stub so that tests can log in, call operations and log out with Qt
 * strings. Each request makes a fresh ClientContext, since gRPC does not allow one to be reused,
 * and sets its deadline before sending. login() stores the token that call() and logout() attach
 * through session(); setToken() can put another in its place.
 */
#pragma once
// A client of the network server for tests: the generated stub over one channel (one
// connection), the session token kept after a log-in and sent as "qy-session". Every call
// has a deadline, so a test never hangs on a server that does not answer.
#include "qyappserver.grpc.pb.h"
#include <QString>
#include <grpcpp/grpcpp.h>
#include <chrono>
#include <memory>

namespace pb = qy::appserver::v1;

class GrpcTestClient
{
public:
    explicit GrpcTestClient(const QString &target,
                            std::shared_ptr<grpc::ChannelCredentials> creds = grpc::InsecureChannelCredentials(),
                            const grpc::ChannelArguments &args = grpc::ChannelArguments())
        : m_stub(pb::AppServer::NewStub(grpc::CreateCustomChannel(target.toStdString(), creds, args)))
    {
    }

    grpc::Status login(const QString &login, const QString &password, pb::LoginReply *out = nullptr)
    {
        grpc::ClientContext ctx;
        deadline(ctx);
        pb::LoginRequest req;
        req.set_login(login.toStdString());
        req.set_password(password.toStdString());
        pb::LoginReply reply;
        const grpc::Status s = m_stub->Login(&ctx, req, &reply);
        // A failed log-in leaves the earlier token in use.
        if (s.ok())
            m_token = reply.token();
        if (out)
            *out = reply;
        return s;
    }

    grpc::Status call(const QString &operation, const QString &parameter, pb::CallReply *out = nullptr)
    {
        grpc::ClientContext ctx;
        deadline(ctx);
        session(ctx);
        pb::CallRequest req;
        req.set_operation(operation.toStdString());
        req.set_parameter(parameter.toStdString());
        pb::CallReply reply;
        const grpc::Status s = m_stub->Call(&ctx, req, &reply);
        // Copied whatever the status, so the caller must look at the status before trusting the
        // reply.
        if (out)
            *out = reply;
        return s;
    }

    // The token is kept afterwards, so a later call() still sends it until login() or setToken()
    // replaces it.
    grpc::Status logout()
    {
        grpc::ClientContext ctx;
        deadline(ctx);
        session(ctx);
        pb::LogoutReply reply;
        return m_stub->Logout(&ctx, pb::LogoutRequest(), &reply);
    }

    void setToken(const std::string &token) { m_token = token; }
    const std::string &token() const { return m_token; }
    void setDeadlineSeconds(int s) { m_deadlineSeconds = s; }

    static QString message(const grpc::Status &s) { return QString::fromStdString(s.error_message()); }

private:
    void deadline(grpc::ClientContext &ctx) const
    {
        // A deadline is a point in time, so it is worked out anew for each request; a changed
        // number of seconds applies from the next one.
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(m_deadlineSeconds));
    }
    void session(grpc::ClientContext &ctx) const
    {
        // With no token the entry is left out, not sent empty. Metadata must be added before the
        // stub call starts.
        if (!m_token.empty())
            ctx.AddMetadata("qy-session", m_token);
    }

    std::unique_ptr<pb::AppServer::Stub> m_stub;
    std::string m_token;
    int m_deadlineSeconds = 60;
};
