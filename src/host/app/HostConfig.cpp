/*
 * Turns the command line and the ini file into the settings the host runs with. parseHostOptions()
 * looks at the arguments alone. setUpIniFile() has to run before the functions that read or write
 * settings, because they find the file through IniFilename(), which it sets. For the database and
 * the server the command line wins over the ini file. Colours are held with red in the lowest
 * byte, and parseColor() and colorText() convert between that and "#RRGGBB".
 */
#include "HostConfig.h"
#include "qyIni.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

HostOptions parseHostOptions(const QStringList &arguments)
{
    HostOptions o;
    // Starts at 1 because the first argument is the program itself.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Takes the next argument as the value and moves i past it, so the loop does not look at
        // it as an option of its own.
        auto value = [&](QString &target) {
            if (i + 1 >= arguments.size()) {
                o.error = QStringLiteral("%1 needs a value").arg(a);
                return;
            }
            target = arguments[++i];
        };
        // In the "--name=value" forms, section() from field 1 keeps everything after the first
        // "=", so a URL with further "=" signs stays whole. Arguments that start with "-platform",
        // and "-style", are let through for Qt, and words without a dash are ignored.
        if (a == QLatin1String("--database"))
            value(o.database);
        else if (a == QLatin1String("--server"))
            value(o.server);
        else if (a == QLatin1String("--ca"))
            value(o.ca);
        else if (a == QLatin1String("--ini"))
            value(o.ini);
        else if (a == QLatin1String("--module"))
            value(o.moduleLibrary);
        else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            o.help = true;
        else if (a.startsWith(QLatin1String("--database=")))
            o.database = a.section(QLatin1Char('='), 1);
        else if (a.startsWith(QLatin1String("--server=")))
            o.server = a.section(QLatin1Char('='), 1);
        else if (a.startsWith(QLatin1String("--ca=")))
            o.ca = a.section(QLatin1Char('='), 1);
        else if (a.startsWith(QLatin1String("--ini=")))
            o.ini = a.section(QLatin1Char('='), 1);
        else if (a.startsWith(QLatin1String("-")) && !a.startsWith(QLatin1String("-platform")) && a != QLatin1String("-style"))
            o.error = QStringLiteral("unknown option %1").arg(a);
        // Stopping here keeps the first error from being replaced by a later one.
        if (!o.error.isEmpty())
            break;
    }
    // Checked after the loop because the options may come in any order.
    if (o.error.isEmpty() && !o.server.isEmpty() && !o.database.isEmpty())
        o.error = QStringLiteral("--server and --database exclude each other");
    else if (o.error.isEmpty() && !o.ca.isEmpty() && o.server.isEmpty())
        o.error = QStringLiteral("--ca goes with --server");
    return o;
}

QString hostUsage()
{
    return QStringLiteral("usage: qyhost [--database FILE|postgresql://user@host:port/db | --server HOST:PORT [--ca ROOT.pem]]\n"
                          "              [--ini FILE] [--module FILE]\n");
}

namespace HostConfig {

namespace {
const QString Colors = QStringLiteral("Colors");
const QString Database = QStringLiteral("Database");
const QString Login = QStringLiteral("Login");
const QString Server = QStringLiteral("Server");
const QString Windows = QStringLiteral("Windows");
}

QString setUpIniFile(const QString &explicitPath)
{
    QString path = explicitPath;
    if (path.isEmpty()) {
        // Drops a path set earlier, so that IniFilename() gives the default beside the program.
        setIniFilename(QString());
        const QString beside = IniFilename();
        // A build tree has its cache one folder above the program.
        const bool buildTree = QFileInfo::exists(QFileInfo(beside).absolutePath() + QStringLiteral("/../CMakeCache.txt"));
        if (QFileInfo::exists(beside) || buildTree) {
            path = beside;
        } else {
            const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
            // The folder may not exist yet on a first start.
            QDir().mkpath(config);
            path = QDir(config).filePath(QStringLiteral("qyhost.ini"));
        }
    }
    // Made absolute so that a later change of the working directory does not lead to another file.
    setIniFilename(QFileInfo(path).absoluteFilePath());
    return IniFilename();
}

QString defaultDatabasePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(data).filePath(QStringLiteral("qyarcls.db"));
}

QString databasePath(const QString &fromCommandLine)
{
    // Only file names are made absolute; QFileInfo would turn a PostgreSQL URL into a path below
    // the working directory.
    if (!fromCommandLine.isEmpty())
        return isFileDatabase(fromCommandLine) ? QFileInfo(fromCommandLine).absoluteFilePath() : fromCommandLine;
    QString path;
    ReadIniValue(IniFilename(), Database, QStringLiteral("Path"), path);
    path = path.trimmed();
    if (path.isEmpty())
        return defaultDatabasePath();
    return isFileDatabase(path) ? QFileInfo(path).absoluteFilePath() : path;
}

ServerChoice serverChoice(const HostOptions &options)
{
    // A relative certificate path from the command line is taken from the working directory,
    // unlike the one from the ini file below.
    if (!options.server.isEmpty())
        return {options.server.trimmed(), options.ca.isEmpty() ? QString() : QFileInfo(options.ca).absoluteFilePath()};
    // A database named on the command line overrides a server address in the ini file.
    if (!options.database.isEmpty())
        return {};
    ServerChoice c;
    ReadIniValue(IniFilename(), Server, QStringLiteral("Address"), c.address);
    ReadIniValue(IniFilename(), Server, QStringLiteral("CA"), c.ca);
    c.address = c.address.trimmed();
    c.ca = c.ca.trimmed();
    if (c.address.isEmpty())
        return {};
    // A relative certificate path is taken from the ini file's folder.
    if (!c.ca.isEmpty())
        c.ca = QFileInfo(QFileInfo(IniFilename()).absoluteDir(), c.ca).absoluteFilePath();
    return c;
}

bool isFileDatabase(const QString &database)
{
    return !database.startsWith(QLatin1String("postgresql://")) && !database.startsWith(QLatin1String("postgres://"));
}

std::uint32_t parseColor(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    bool good = false;
    std::uint32_t v = 0;
    if (t.startsWith(QLatin1Char('#')) && t.size() == 7) {
        // Swaps the outer bytes and leaves green in the middle: "#FF8000" becomes 0x0080FF,
        // decimal 33023.
        const uint rgb = t.mid(1).toUInt(&good, 16);
        if (good)
            v = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    } else if (!t.isEmpty()) {
        // Read as 64 bits so that a value too large for a colour is refused: 4294967296 would
        // otherwise wrap to 0.
        const qulonglong n = t.toULongLong(&good, 10);
        good = good && n <= 0xFFFFFFFFull;
        if (good)
            v = std::uint32_t(n);
    }
    if (ok)
        *ok = good;
    return good ? v : 0;
}

QString colorText(std::uint32_t value)
{
    // A value with its top byte set does not fit six hex digits. It is written in decimal, which
    // parseColor() reads back: 0x01000000 gives "16777216".
    if ((value >> 24) != 0)
        return QString::number(value);
    const uint rgb = ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
    // The zero padding keeps six digits, which parseColor() insists on: 65280, pure green, gives
    // "#00FF00" and not "#FF00".
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper();
}

ListColors readListColors()
{
    TqyIniFile ini(IniFilename());
    auto read = [&](const QString &key, const char *def) {
        const QString text = ini.ReadString(Colors, key, QString());
        bool ok = false;
        const std::uint32_t v = parseColor(text, &ok);
        if (ok)
            return v;
        // Only an absent or blank key gets the default written. A text that is no colour, such as
        // "red", stays in the file for its owner to correct, and the default is used meanwhile.
        if (text.trimmed().isEmpty())
            ini.WriteString(Colors, key, QString::fromLatin1(def));
        return parseColor(QString::fromLatin1(def), nullptr);
    };
    ListColors c;
    c.row = read(QStringLiteral("RowColor"), "#FFFFFF");
    c.evenRow = read(QStringLiteral("EvenRowColor"), "#F3F7FC");
    c.selectedRow = read(QStringLiteral("SelectedRowColor"), "#CDE3F8");
    c.unverifiedFont = read(QStringLiteral("UnverifiedFontColor"), "#E00000");
    // Writes any defaults added above in one go. The colours are returned whether or not the file
    // can be written.
    ini.UpdateFile();
    return c;
}

QString lastOperator()
{
    QString login;
    ReadIniValue(IniFilename(), Login, QStringLiteral("LastOperator"), login);
    return login;
}

void setLastOperator(const QString &login)
{
    WriteIniValue(IniFilename(), Login, QStringLiteral("LastOperator"), login);
}

QByteArray windowGeometry(const QString &window)
{
    QString text;
    ReadIniValue(IniFilename(), Windows, window, text);
    // An absent key leaves the text empty, which decodes to an empty array.
    return QByteArray::fromBase64(text.toLatin1());
}

void setWindowGeometry(const QString &window, const QByteArray &geometry)
{
    // The geometry is binary, so it is stored as Base64, which windowGeometry() decodes.
    WriteIniValue(IniFilename(), Windows, window, QString::fromLatin1(geometry.toBase64()));
}

}
