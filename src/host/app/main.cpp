// qyhost: the host program. Start-up order: Qt's translations, the ini file, the tool-bar pictures, the host
// settings block, the module library, the database (with the first-start dialog when it is
// yet to be made) or the shared application server, the log-in, then the main window.
#include "HostApplication.h"
#include "HostConfig.h"
#include "HostLog.h"
#include "HostSession.h"
#include "HostSettingsPublisher.h"
#include "HostStartup.h"
#include "MainWindow.h"
#include "ModuleLibrary.h"
#include "QtTranslations.h"
#include "TImageList.h"
#include "ToolBarImages.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"
#include <QIcon>
#include <cstdio>

int main(int argc, char **argv)
{
    HostApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qyhost"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QYHOST_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("资产重分类"));
    QGuiApplication::setDesktopFileName(QStringLiteral("qyhost"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qyhost/qyhost.png")));
    // Before any dialog: Qt's own buttons and dialogs speak the program's language.
    if (!installQtTranslations(&app))
        qCWarning(lcHost) << "Qt's Chinese translations are missing (qt6-translations-l10n); its own texts stay English";

    const HostOptions options = parseHostOptions(QCoreApplication::arguments());
    if (options.help || !options.error.isEmpty()) {
        if (!options.error.isEmpty())
            std::fprintf(stderr, "qyhost: %s\n", qPrintable(options.error));
        std::fputs(qPrintable(hostUsage()), options.help ? stdout : stderr);
        return options.help ? 0 : 2;
    }

    const QString ini = HostConfig::setUpIniFile(options.ini);
    qCInfo(lcHost) << "ini file" << ini;

    QStringList missing;
    TImageList *images = ToolBarImages::create(&app, &missing);
    setHostImageList(images);
    if (!missing.isEmpty())
        qCWarning(lcHost) << "tool-bar pictures missing from the icon theme:" << missing;

    // Before the module loads: it attaches to the block when it is loaded.
    HostSettingsPublisher settings;
    QString error;
    if (!settings.publish(ApplicationHandle(), HostConfig::readListColors(), &error))
        qyMsgBox(QStringLiteral("无法发布列表颜色设置，列表将使用系统颜色：\n%1").arg(error), QStringLiteral("启动"),
                 MsgBoxFlag::IconWarning);
    else
        qCInfo(lcHost) << "settings block" << settings.name() << "published";

    ModuleLibrary module;
    if (module.load(options.moduleLibrary.isEmpty() ? ModuleLibrary::defaultFileName() : options.moduleLibrary))
        qCInfo(lcHost) << "module library" << module.path() << "loaded";
    else
        qCWarning(lcHost).noquote() << "module library:" << module.problem();

    HostSession session;
    QString demoOperator;
    const HostConfig::ServerChoice server = HostConfig::serverChoice(options);
    if (!server.address.isEmpty()) {
        // A shared installation: the server keeps the database, the log-in goes there.
        AppClientOptions clientOptions;
        clientOptions.server = server.address;
        clientOptions.caFile = server.ca;
        qCInfo(lcHost) << "application server" << clientOptions.server << (clientOptions.caFile.isEmpty() ? "(plain, loopback)" : "(TLS)");
        if (!session.useServer(clientOptions, &error)) {
            qyMsgBox(error, QStringLiteral("连接应用服务器"), MsgBoxFlag::IconError);
            return 1;
        }
    } else {
        const QString database = HostConfig::databasePath(options.database);
        qCInfo(lcHost) << "database" << database;
        switch (HostStartup::prepareDatabase(session, database, nullptr, &demoOperator)) {
        case HostStartup::Outcome::Ready: break;
        case HostStartup::Outcome::Declined: return 0;
        case HostStartup::Outcome::Failed: return 1;
        }
    }
    qCInfo(lcHost) << "waiting for log-in";
    if (!HostStartup::logIn(session, demoOperator.isEmpty() ? HostConfig::lastOperator() : demoOperator))
        return 0;
    qCInfo(lcHost) << "logged in as" << session.operatorLogin();

    MainWindow window(session, module);
    window.show();
    return app.exec();
}
