/*
 * Loads Qt's own translation catalogue for a locale and installs it on the application.
 */
#include "QtTranslations.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>
#include <memory>

Q_LOGGING_CATEGORY(lcQtTranslations, "qy.host.translations")

QTranslator *installQtTranslations(QCoreApplication *app, const QLocale &locale)
{
    if (!app)
        return nullptr;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // For zh_CN this looks for qtbase_zh_CN and then for shorter names such as qtbase_zh.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCWarning(lcQtTranslations) << "no Qt catalogue for" << locale.name() << "in" << folder;
        return nullptr;
    }
    // The application becomes the owner before release lets go of the pointer.
    translator->setParent(app);
    app->installTranslator(translator.get());
    return translator.release();
}
