// qyappserver: sets up a demo installation, or runs one service operation as an operator.
//   qyappserver init-demo --database FILE|URL [--password P]
//   qyappserver call --database FILE|URL --user LOGIN OPERATION PARAMETER
// The password of `call` comes from QY_PASSWORD, else it is asked on the terminal unechoed.
#include "AppServerEngine.h"
#include "PasswordHash.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

int usage()
{
    err() << "usage:\n"
             "  qyappserver init-demo --database FILE|postgresql://user@host:port/db [--password P]\n"
             "  qyappserver call --database FILE|URL --user LOGIN OPERATION PARAMETER\n";
    err().flush();
    return 2;
}

QString askPassword()
{
    FILE *tty = std::fopen("/dev/tty", "r+");
    FILE *in = tty ? tty : stdin;
    std::fputs("password: ", tty ? tty : stderr);
    std::fflush(tty ? tty : stderr);
    termios old{};
    const bool isTerm = tcgetattr(fileno(in), &old) == 0;
    if (isTerm) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(in), TCSAFLUSH, &quiet);
    }
    char buf[512] = {};
    const bool got = std::fgets(buf, sizeof buf, in) != nullptr;
    if (isTerm)
        tcsetattr(fileno(in), TCSAFLUSH, &old);
    std::fputs("\n", tty ? tty : stderr);
    if (tty)
        std::fclose(tty);
    QString pw = got ? QString::fromLocal8Bit(buf) : QString();
    while (pw.endsWith(QLatin1Char('\n')) || pw.endsWith(QLatin1Char('\r')))
        pw.chop(1);
    return pw;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    QString database, password, user;
    bool havePassword = false;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto next = [&](QString &target) {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };
        if (a == QLatin1String("--database")) {
            if (!next(database)) return usage();
        } else if (a == QLatin1String("--password")) {
            if (!next(password)) return usage();
            havePassword = true;
        } else if (a == QLatin1String("--user")) {
            if (!next(user)) return usage();
        } else {
            positional << a;
        }
    }
    if (database.isEmpty())
        return usage();

    AppServerEngine engine;
    QString error;
    if (!engine.open(database, &error)) {
        err() << "qyappserver: cannot open the database: " << error << "\n";
        return 1;
    }

    if (command == QLatin1String("init-demo")) {
        if (!positional.isEmpty())
            return usage();
        const bool generated = !havePassword;
        if (generated)
            password = generatePassword();
        try {
            createDemoInstallation(engine, password);
        } catch (const std::exception &e) {
            err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
            return 1;
        }
        out() << "demo data created: books 1 and 2; operators maker, checker, viewer\n";
        if (generated)
            out() << "password (shown only now): " << password << "\n";
        return 0;
    }

    if (command == QLatin1String("call")) {
        if (user.isEmpty() || positional.size() != 2 || havePassword)
            return usage();
        const QByteArray envPw = qgetenv("QY_PASSWORD");
        password = envPw.isNull() ? askPassword() : QString::fromLocal8Bit(envPw);
        const LoginResult login = engine.login(user, password);
        if (!login.ok) {
            out() << -1 << "\n" << login.errorText << "\n";
            return 1;
        }
        const ServerReply reply = engine.call(login.operatorId, positional[0], positional[1]);
        out() << reply.result << "\n" << reply.errorText << "\n" << reply.rowsetXml();
        if (!reply.rowsetXml().endsWith(QLatin1Char('\n')))
            out() << "\n";
        return reply.result < 0 ? 1 : 0;
    }
    return usage();
}
