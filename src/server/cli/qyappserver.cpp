// qyappserver: sets up a demo installation, runs one service operation as an operator, lists
// the operations, or checks the audit log's hash chain and signs its checkpoints.
//   qyappserver init-demo --database FILE|URL [--password P] [--audit-key KEY]
//   qyappserver call --database FILE|URL --user LOGIN OPERATION PARAMETER
//   qyappserver call --server HOST:PORT [--ca F] --user LOGIN OPERATION PARAMETER
//   qyappserver operations
//   qyappserver verify-audit --database FILE|URL [--checkpoints FILE [--public-key KEY.pub]]
//   qyappserver audit-checkpoint --database FILE|URL [--audit-key KEY] [--checkpoints FILE]
//   qyappserver setting --database FILE|URL [NAME [VALUE]]
//   qyappserver history --database FILE|URL --record N
//   qyappserver audit --database FILE|URL --since DATE [--operator LOGIN]
//   qyappserver serve --database FILE|URL --listen ADDRESS:PORT [--tls-cert FILE --tls-key FILE]
//                     [--audit-key KEY] [--checkpoints FILE]
// The audit key of a SQLite database is FILE.audit-key (and FILE.audit-key.pub), its
// checkpoints FILE.audit-checkpoints; a PostgreSQL database needs --audit-key.
// The command line is checked before any database is opened; only init-demo creates one.
// The password of `call` comes from QY_PASSWORD, else it is asked on the terminal unechoed.
#include "AppServerEngine.h"
#include "AppServerEngine_p.h"
#include "AppServerNet.h"
#ifdef QY_HAVE_APPCLIENT
#include "AppServerClient.h"
#endif
#include "AuditChain.h"
#include "AuditCheckpoint.h"
#include "PasswordHash.h"
#include "RecordHistory.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include "ServiceParams.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// One stream object per process, built on first use and flushed when it is destroyed at exit. It
// keeps its own buffer, as err() does, so the order in which lines of the two appear on a terminal
// need not be the order in which they were written.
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

// Returns 2 so that main can pass it straight on as the exit status of a refused command line.
int usage()
{
    err() << "usage:\n"
             "  qyappserver init-demo --database FILE|postgresql://user@host:port/db [--password P] [--audit-key KEY]\n"
             "  qyappserver call --database FILE|URL --user LOGIN OPERATION PARAMETER\n"
             "  qyappserver call --server HOST:PORT [--ca ROOT.pem] --user LOGIN OPERATION PARAMETER\n"
             "  qyappserver operations\n"
             "  qyappserver verify-audit --database FILE|URL [--checkpoints FILE [--public-key KEY.pub]]\n"
             "  qyappserver audit-checkpoint --database FILE|URL [--audit-key KEY] [--checkpoints FILE]\n"
             "  qyappserver setting --database FILE|URL [NAME [VALUE]]   (an empty VALUE restores the default)\n"
             "  qyappserver history --database FILE|URL --record N\n"
             "  qyappserver audit --database FILE|URL --since yyyy-MM-dd [--operator LOGIN]\n"
             "  qyappserver serve --database FILE|URL --listen ADDRESS:PORT [--tls-cert FILE --tls-key FILE]\n"
             "                    [--audit-key KEY] [--checkpoints FILE]\n"
             "call takes the password from the environment variable QY_PASSWORD, or asks for it.\n"
             "It prints three lines: the result code (below 0 = failure), the error text and the\n"
             "answer's rowset XML.\n"
             "history prints a record's events, one line each (time, operator, action, OK or refused,\n"
             "what changed), every changed field on a line of its own after it (a tab, the field,\n"
             "before, after); audit prints the log's rows (id, time, log-in, operation, record,\n"
             "outcome, before, after). Fields are separated by tabs, escaped like call's texts.\n";
    err().flush();
    return 2;
}

// Talks to the terminal device itself, so the question works even when stdin and stdout are
// redirected. Without a controlling terminal it reads stdin and prompts on stderr; stdout is left
// alone because a call's result lines go there.
QString askPassword()
{
    FILE *tty = std::fopen("/dev/tty", "r+");
    // Declared before restoreEcho on purpose: guards run in reverse order, so the echo is restored
    // while the terminal is still open.
    const auto closeTty = qScopeGuard([tty] { if (tty) std::fclose(tty); });
    FILE *in = tty ? tty : stdin;
    std::fputs("password: ", tty ? tty : stderr);
    // The prompt has no line break, so it would stay in the buffer without this flush. C also
    // demands a flush between writing to and reading from the same stream, which is the case for
    // the terminal opened with "r+".
    std::fflush(tty ? tty : stderr);
    termios old{};
    // Fails when the input is a pipe or a file. There is no echo to switch off then, and the line
    // is read in the same way.
    const bool isTerm = tcgetattr(fileno(in), &old) == 0;
    if (isTerm) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt, so stray earlier keystrokes do
        // not become part of the password.
        tcsetattr(fileno(in), TCSAFLUSH, &quiet);
    }
    // The echo comes back whatever happens while reading.
    const auto restoreEcho = qScopeGuard([&] {
        if (isTerm)
            tcsetattr(fileno(in), TCSAFLUSH, &old);
        // The Enter that ended the input was not echoed, so the cursor is still on the prompt's
        // line.
        std::fputs("\n", tty ? tty : stderr);
    });
    char buf[512] = {};
    // Reads one line, at most 511 bytes. End of input without a byte gives a null text, which the
    // caller gets like an empty password.
    const bool got = std::fgets(buf, sizeof buf, in) != nullptr;
    QString pw = got ? QString::fromLocal8Bit(buf) : QString();
    // fgets keeps the line end. Both characters are stripped, so "abc\r\n" from a file with
    // Windows line ends gives "abc" too.
    while (pw.endsWith(QLatin1Char('\n')) || pw.endsWith(QLatin1Char('\r')))
        pw.chop(1);
    return pw;
}

// One output line per field: a line break or other control character inside a text is
// written as an escape, so an error text cannot forge the lines after it.
QString escaped(const QString &text)
{
    QString o;
    o.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            o += QLatin1String("\\\\");
        else if (u == u'\n')
            o += QLatin1String("\\n");
        else if (u == u'\r')
            o += QLatin1String("\\r");
        else if (u == u'\t')
            o += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            o += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            o += c;
    }
    return o;
}

// The command line as parse() leaves it. An option that was not given is an empty text, so for
// these fields an empty value on the command line counts as not given.
struct Args
{
    QString command, database, password, user, server, ca, auditKey, checkpoints, publicKey, record, since, operatorLogin;
    // Tells an absent --password from an empty one: main generates a password only in the first
    // case.
    bool havePassword = false;
    QStringList positional;
};

// False for an unknown flag, a flag without its value, or a flag the command does not take.
bool parse(const QStringList &all, Args &a)
{
    if (all.isEmpty())
        return false;
    // The command has to come first; the flags and positional arguments after it may be mixed in
    // any order.
    a.command = all.first();
    const bool init = a.command == QLatin1String("init-demo");
    const bool call = a.command == QLatin1String("call");
    const bool verify = a.command == QLatin1String("verify-audit");
    const bool ops = a.command == QLatin1String("operations");
    const bool setting = a.command == QLatin1String("setting");
    const bool checkpoint = a.command == QLatin1String("audit-checkpoint");
    const bool history = a.command == QLatin1String("history");
    const bool log = a.command == QLatin1String("audit");
    // "serve" is missing from this list because main hands it to serveMain before parse() is
    // reached.
    if (!init && !call && !verify && !ops && !setting && !checkpoint && !history && !log)
        return false;
    for (int i = 1; i < all.size(); ++i) {
        const QString &s = all[i];
        // Takes the next argument as it stands, even one that begins with "--", and moves the
        // loop's index past it through the captured i. In "--user --ca" the user is therefore
        // "--ca". When a flag is repeated, the last value wins.
        const auto next = [&](QString &target) {
            if (i + 1 >= all.size())
                return false;
            target = all[++i];
            return true;
        };
        // Each flag is tested together with the commands that take it. A known flag given to
        // another command matches none of these branches and ends at the "--" test below, which
        // refuses it.
        if (s == QLatin1String("--database") && !ops) {
            if (!next(a.database)) return false;
        } else if (s == QLatin1String("--password") && init) {
            if (!next(a.password)) return false;
            a.havePassword = true;
        } else if (s == QLatin1String("--user") && call) {
            if (!next(a.user)) return false;
        } else if (s == QLatin1String("--server") && call) {
            if (!next(a.server)) return false;
        } else if (s == QLatin1String("--ca") && call) {
            if (!next(a.ca)) return false;
        } else if (s == QLatin1String("--audit-key") && (init || checkpoint)) {
            if (!next(a.auditKey)) return false;
        } else if (s == QLatin1String("--checkpoints") && (verify || checkpoint)) {
            if (!next(a.checkpoints)) return false;
        } else if (s == QLatin1String("--public-key") && verify) {
            if (!next(a.publicKey)) return false;
        } else if (s == QLatin1String("--record") && history) {
            if (!next(a.record)) return false;
        } else if (s == QLatin1String("--since") && log) {
            if (!next(a.since)) return false;
        } else if (s == QLatin1String("--operator") && log) {
            if (!next(a.operatorLogin)) return false;
        } else if (s.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            // Only a leading "--" marks a flag, so a PARAMETER such as "-5" is accepted as
            // positional.
            a.positional << s;
        }
    }
    if (ops)
        return a.positional.isEmpty();
    // A call goes to a database or to a running server, never both.
    if (call && !a.server.isEmpty())
        return a.database.isEmpty() && !a.user.isEmpty() && a.positional.size() == 2;
    // From here on every command needs a database. --ca concerns the connection to a server, so it
    // is refused here rather than silently ignored.
    if (a.database.isEmpty() || !a.ca.isEmpty())
        return false;
    // A public key is only of use against checkpoints.
    if (verify && !a.publicKey.isEmpty() && a.checkpoints.isEmpty())
        return false;
    if (call)
        return !a.user.isEmpty() && a.positional.size() == 2;
    // runHistory converts the same text again with toInt() and does not look for an error, so the
    // number must be proved valid here.
    if (history) {
        int n = 0;
        return a.positional.isEmpty() && parseInteger(a.record, n) && n > 0;
    }
    if (log)
        return a.positional.isEmpty() && parseDateText(a.since).isValid();
    // None lists all settings, one shows a setting, two change it. The value itself is checked in
    // runSetting, which knows whether the setting is a date or a number.
    if (setting) {
        if (a.positional.size() > 2)
            return false;
        if (a.positional.isEmpty())
            return true;
        // runSetting relies on this match: it looks the name up in the same table and uses the
        // entry without a null test.
        for (const SettingInfo &s : kSettings)
            if (a.positional.first() == QLatin1String(s.key))
                return true;
        return false;
    }
    return a.positional.isEmpty();
}

// The test is for null, not for empty: a QY_PASSWORD that is set but empty is used as an empty
// password, and nothing is asked. That keeps a script from hanging at a prompt.
QString password()
{
    const QByteArray envPw = qgetenv("QY_PASSWORD");
    return envPw.isNull() ? askPassword() : QString::fromLocal8Bit(envPw);
}

// The three output lines of a call, the same for a database and a server.
int printReply(int result, const QString &errorText, QString xml)
{
    // The rowset XML has no raw line breaks in its values (they are character references).
    xml.replace(QLatin1Char('\n'), QString()).replace(QLatin1Char('\r'), QString());
    out() << result << "\n" << escaped(errorText) << "\n" << xml << "\n";
    // The exit status follows the result code: -1 gives 1, while 0 and positive results such as 5
    // give 0.
    return result < 0 ? 1 : 0;
}

// `call --server`: the same call through a running application server.
int runRemoteCall(const Args &a)
{
#ifdef QY_HAVE_APPCLIENT
    AppClientOptions o;
    o.server = a.server;
    o.caFile = a.ca;
    QString error;
    const std::unique_ptr<AppServerClient> client = AppServerClient::create(o, &error);
    // Nothing has been sent for the user yet, so this is reported on stderr with status 2, unlike
    // a refused log-in, which is answered on stdout with -1 and status 1.
    if (!client) {
        err() << "qyappserver: " << error << "\n";
        return 2;
    }
    const AppLoginResult login = client->login(a.user, password());
    if (!login.ok) {
        out() << -1 << "\n" << escaped(login.errorText) << "\n";
        return 1;
    }
    const AppCallResult r = client->call(a.positional[0], a.positional[1]);
    // The session is ended before the reply is printed. How the log-out went is not looked at; the
    // call's own reply decides the output and the exit status.
    client->logout();
    return printReply(r.result < 0 ? qMin(r.result, -1) : r.result, r.errorText, QString::fromUtf8(r.rowsetXml));
#else
    Q_UNUSED(a);
    err() << "qyappserver: built without the network client\n";
    return 2;
#endif
}

// Lists, shows or changes a server setting; a change is audited.
int runSetting(AppServerEngine &engine, const Args &a)
{
    ServerDb &db = engineDatabase(engine);
    try {
        // Without a value nothing is written: the loop prints every setting, or only the named
        // one. A setting with no stored value reads as null and is shown with its default text.
        if (a.positional.size() < 2) {
            for (const SettingInfo &s : kSettings) {
                if (!a.positional.isEmpty() && a.positional.first() != QLatin1String(s.key))
                    continue;
                const QString v = readSetting(db, s.key);
                out() << s.key << " = " << (v.isNull() ? QStringLiteral("%1 (default)").arg(QLatin1String(s.defaultText)) : v)
                      << "    " << s.meaning << "\n";
            }
            return 0;
        }
        const QString key = a.positional[0];
        // Trimmed before the test for empty, so a value of blanks restores the default as well.
        const QString value = a.positional[1].trimmed();
        const SettingInfo *info = nullptr;
        for (const SettingInfo &s : kSettings)
            if (key == QLatin1String(s.key))
                info = &s;
        int n = 0;
        // An empty value skips the checks, as it means the default. Otherwise a date setting needs
        // a date that parses and a number setting a whole number from 0 up: "0" passes, "-1" and
        // "abc" are refused before a transaction is opened.
        if (!value.isEmpty() && (info->isDate ? !parseDateText(value).isValid() : (!parseInteger(value, n) || n < 0))) {
            err() << "qyappserver: " << key << " takes " << (info->isDate ? "a date (yyyy-MM-dd)" : "a whole number, 0 or more") << "\n";
            return 2;
        }
        // The old value, the change and its audit row belong to one transaction, committed only
        // after both writes. A setting must not change without its audit row, nor the row exist
        // without the change.
        ServerDb::Transaction tx(db);
        const QString before = readSetting(db, info->key);
        ServerAdmin(db).setSetting(info->key, value.isEmpty() ? QString() : value);
        // Wraps a value for the audit row, 30 becoming {"value":"30"}. No value of its own,
        // meaning the default, is stored as null, so a reset shows as a change to nothing.
        const auto json = [](const QString &v) -> QVariant {
            if (v.isNull() || v.isEmpty())
                return QVariant();
            return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("value"), v}}).toJson(QJsonDocument::Compact));
        };
        appendAudit(db, {QDateTime::currentDateTime().toString(Qt::ISODateWithMs), QVariant(), QStringLiteral("SETTING"), key,
                         QStringLiteral("OK"), json(before), json(value)});
        tx.commit();
        // Sealing comes after the commit and has a try of its own. By now the change stands, so a
        // failure here is only a notice and the command still ends with 0; in the outer handler it
        // would read as a failed change.
        try {
            sealAudit(db);
        } catch (const std::exception &e) {
            err() << "qyappserver: the change is made; its audit row is sealed later (" << QString::fromUtf8(e.what()) << ")\n";
        }
        out() << key << " = " << (value.isEmpty() ? QStringLiteral("%1 (default)").arg(QLatin1String(info->defaultText)) : value) << "\n";
        return 0;
    } catch (const std::exception &e) {
        err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}

// Empty when no key was given and the database has no default place for one. Callers must test for
// that before they derive other paths from it.
QString auditKeyOf(const Args &a)
{
    return a.auditKey.isEmpty() ? defaultAuditKeyPath(a.database) : a.auditKey;
}

// init-demo: the key pair (when there is none yet) and the first checkpoint.
int setUpAuditKey(AppServerEngine &engine, const Args &a)
{
    const QString keyPath = auditKeyOf(a);
    // Still a success: the demo data exists at this point, and a key is only needed for signing
    // checkpoints.
    if (keyPath.isEmpty()) {
        out() << "no audit key: give --audit-key FILE to sign checkpoints of the audit log\n";
        return 0;
    }
    QString error, publicHex;
    bool created = false;
    QByteArray secret;
    // The order matters: the first call makes the pair if it is missing, and only when it succeeds
    // is the secret half read back. An existing key is kept, with created left false.
    if (!ensureAuditKey(keyPath, &created, &publicHex, &error) || !readAuditSecretKey(keyPath, secret, &error)) {
        err() << "qyappserver: " << error << "\n";
        return 1;
    }
    // Clears the secret on every way out from here, the error returns and exceptions included.
    const auto wipe = qScopeGuard([&] { wipeKey(secret); });
    const QString checkpoints = defaultCheckpointPath(a.database, keyPath);
    try {
        // A checkpoint covers the sealed rows: every committed one first.
        sealAudit(engineDatabase(engine));
        if (!appendCheckpoint(checkpoints, signAuditHead(engineDatabase(engine), secret), &error)) {
            err() << "qyappserver: " << error << "\n";
            return 1;
        }
    } catch (const std::exception &e) {
        err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out() << "audit key: " << keyPath << (created ? " (new)" : "") << "\n"
          << "public key for auditors (" << publicKeyPathOf(keyPath) << "): " << publicHex << "\n"
          << "audit checkpoints: " << checkpoints << "\n";
    return 0;
}

// audit-checkpoint: one signed checkpoint appended to the file and printed.
int runCheckpoint(AppServerEngine &engine, const Args &a)
{
    const QString keyPath = auditKeyOf(a);
    // --checkpoints wins over the path derived from the database and the key.
    const QString checkpoints = a.checkpoints.isEmpty() ? defaultCheckpointPath(a.database, keyPath) : a.checkpoints;
    if (keyPath.isEmpty()) {
        err() << "qyappserver: give --audit-key FILE for a PostgreSQL database\n";
        return 2;
    }
    QString error;
    QByteArray secret;
    // Unlike init-demo this does not make a key: a missing one is an error, so a mistyped path
    // cannot start a new key that auditors do not know.
    if (!readAuditSecretKey(keyPath, secret, &error)) {
        err() << "qyappserver: " << error << "\n";
        return 1;
    }
    const auto wipe = qScopeGuard([&] { wipeKey(secret); });
    try {
        // Seals first, as the signature covers only the sealed rows; rows committed since the last
        // seal would otherwise be left out of the checkpoint.
        sealAudit(engineDatabase(engine));
        const AuditCheckpoint c = signAuditHead(engineDatabase(engine), secret);
        if (!appendCheckpoint(checkpoints, c, &error)) {
            err() << "qyappserver: " << error << "\n";
            return 1;
        }
        // Printed only after the append succeeded, so the line on stdout is also in the file.
        out() << checkpointLine(c) << "\n";
        return 0;
    } catch (const std::exception &e) {
        err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}

// Each text is escaped before joining, so a raw tab in the output is always a separator: a tab
// within a value appears as \t. The local list named out hides the stream function here.
QString fields(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        out << escaped(t);
    return out.join(QLatin1Char('\t'));
}

// history: the record's events as the desk shows them, without the rights of a reader.
int runHistory(AppServerEngine &engine, const Args &a)
{
    try {
        ServerDb &db = engineDatabase(engine);
        ServerDb::Transaction tx(db, ServerDb::Mode::Read);
        const HistoryAnswer h = recordHistory(db, a.record.toInt(), {});
        if (!h.refusal.isEmpty()) {
            err() << "qyappserver: " << h.refusal << "\n";
            return 1;
        }
        // Dereferenced without a test: an empty refusal is taken to mean that rows are there.
        const RecordSet &rs = *h.rows;
        const auto text = [&rs](int r, const char *field) { return rs.value(r, rs.fieldIndex(QString::fromLatin1(field))).toString(); };
        for (int r = 0; r < rs.rowCapacity(); ++r) {
            // The rows are of two kinds in one set: an event, then its changed fields. The leading
            // tab of a field line lets a reader of the output tell them apart.
            if (rs.value(r, rs.fieldIndex(u"L_KIND")).toInt() == RecordHistory::EventRow)
                out() << fields({text(r, "VC_TIME"), text(r, "VC_OPERATOR"), text(r, "VC_ACTION"),
                                 text(r, "L_REFUSED") == QLatin1String("1") ? QStringLiteral("refused") : QStringLiteral("OK"),
                                 text(r, "VC_SUMMARY")}) << "\n";
            else
                out() << "\t" << fields({text(r, "VC_FIELDNAME"), text(r, "VC_BEFORE"), text(r, "VC_AFTER")}) << "\n";
        }
        return 0;
    } catch (const std::exception &e) {
        err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}

// audit: the log's rows as stored.
int runAuditLog(AppServerEngine &engine, const Args &a)
{
    try {
        QString error;
        // Rows are printed as the callback receives them instead of being collected, so output may
        // precede an error. The exit status tells whether the listing is complete.
        const bool ok = readAuditLog(engineDatabase(engine), parseDateText(a.since), a.operatorLogin, [](const AuditLogRow &r) {
            out() << fields({QString::number(r.id), r.time, r.login, r.operation, r.record, r.outcome, r.before, r.after}) << "\n";
        }, &error);
        if (!ok) {
            err() << "qyappserver: " << error << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception &e) {
        err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}

} // namespace

// Commands are handled in order of what they need: serve and call --server before an engine
// exists, operations before a database is opened, the rest after. Whatever is left at the end is a
// call. The exit status is 0 for success, 1 for a failure, 2 for a wrong command line or missing
// option, and 3 for a broken audit log.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The network server parses its own options.
    if (app.arguments().value(1) == QLatin1String("serve"))
        return serveMain(app.arguments().mid(2));
    Args a;
    if (!parse(app.arguments().mid(1), a))
        return usage();

    if (!a.server.isEmpty())
        return runRemoteCall(a);

    AppServerEngine engine;
    if (a.command == QLatin1String("operations")) {
        for (const QString &op : engine.operations())
            out() << op << "\n";
        return 0;
    }

    QString error;
    // The last argument allows creating the database and is true for init-demo alone, so a
    // mistyped path in another command does not leave a new database behind.
    if (!engine.open(a.database, &error, a.command == QLatin1String("init-demo"))) {
        err() << "qyappserver: cannot open the database: " << error << "\n";
        return 1;
    }

    if (a.command == QLatin1String("init-demo")) {
        const bool generated = !a.havePassword;
        QString password = generated ? generatePassword() : a.password;
        if (!engine.createDemo(password, &error)) {
            err() << "qyappserver: " << error << "\n";
            return 1;
        }
        out() << "demo data created: books 1 and 2; operators maker, checker, viewer\n";
        // Shown before the key is set up, so a failure there cannot lose the only copy of the
        // generated password. A password given by the user is not repeated.
        if (generated)
            out() << "password (shown only now): " << password << "\n";
        return setUpAuditKey(engine, a);
    }

    if (a.command == QLatin1String("audit-checkpoint"))
        return runCheckpoint(engine, a);

    if (a.command == QLatin1String("setting"))
        return runSetting(engine, a);

    if (a.command == QLatin1String("history"))
        return runHistory(engine, a);

    if (a.command == QLatin1String("audit"))
        return runAuditLog(engine, a);

    if (a.command == QLatin1String("verify-audit")) {
        try {
            AuditCheck c;
            // Without --checkpoints only the hash chain is checked, and no key is needed. The
            // default checkpoint file is not picked up by itself.
            if (a.checkpoints.isEmpty()) {
                c = verifyAuditChain(engineDatabase(engine));
            } else {
                const QString keyPath = auditKeyOf(a);
                // A given public key wins; otherwise it is the one beside the database's default
                // key. For demo.db that is demo.db.audit-key.pub. It stays empty when there is no
                // default key path.
                const QString publicPath = a.publicKey.isEmpty() && !keyPath.isEmpty() ? publicKeyPathOf(keyPath) : a.publicKey;
                if (publicPath.isEmpty()) {
                    err() << "qyappserver: give --public-key FILE for a PostgreSQL database\n";
                    return 2;
                }
                QByteArray publicKey;
                if (!readAuditPublicKey(publicPath, publicKey, &error)) {
                    err() << "qyappserver: " << error << "\n";
                    return 1;
                }
                c = verifyAuditWithCheckpoints(engineDatabase(engine), a.checkpoints, publicKey);
            }
            if (c.ok) {
                out() << "audit log intact: " << c.rows << " rows\n";
                // Committed after the last seal: in no chain or checkpoint yet, not checked.
                if (c.unsealed > 0)
                    out() << "not sealed yet: " << c.unsealed << " rows from row " << c.firstUnsealed
                          << " on (a running server seals them shortly after their commit, a stopped one when it starts)\n";
                return 0;
            }
            out() << "audit log broken: " << c.why << "\n";
            // Not every failure can be tied to a row; then the number is not above 0 and only the
            // reason is printed.
            if (c.firstBroken > 0)
                out() << "first broken row: " << c.firstBroken << "\n";
            // A status of its own, so a script can tell a log found broken from a check that could
            // not be carried out, which gives 1 or 2.
            return 3;
        } catch (const std::exception &e) {
            err() << "qyappserver: " << QString::fromUtf8(e.what()) << "\n";
            return 1;
        }
    }

    // call
    const LoginResult login = engine.login(a.user, password());
    if (!login.ok) {
        out() << -1 << "\n" << escaped(login.errorText) << "\n";
        return 1;
    }
    const ServerReply reply = engine.call(login.operatorId, a.positional[0], a.positional[1]);
    return printReply(reply.result, reply.errorText, reply.rowsetXml());
}
