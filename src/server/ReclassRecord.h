#pragma once
// The stored reclassification record and the security (or counterparty entry) it names.
#include "ServiceContext.h"
#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

// The verification states the server stores ("state" of the list). With verification on, a
// record created or changed waits as not verified, whatever the change, so that a checker can
// pass several at once; a deletion waits as deleted until a checker confirms it. Added (2) and
// modified (3) are never stored (schema version 6 turned the old ones into not verified): who
// created or changed a record since its last verification is kept in t_arcls_maker instead.
namespace ArclsState {
inline constexpr int NotVerified = 0;
inline constexpr int Verified = 1;
inline constexpr int DeletionPending = 4;
} // namespace ArclsState

struct ArclsRecord
{
    int id = 0;
    int book = 0;
    QDate date;            // reclassification date; set when generated
    QString category;      // asset category code
    int zqnm = 0;          // security internal code, or counterparty entry id
    QString oldFl, newFl;
    int status = 1;        // 1 not done, 2 done
    int state = 0;         // verification state
    QVariant llr, fhr;     // operator ids or null
};

struct AssetRef
{
    bool found = false;
    QString code, name, type;
    int market = 0;
};

// Categories whose records name a security of the security list; the others name a
// counterparty entry.
bool isSecurityCategory(QStringView category);
// `lock`: the row stays locked until the transaction ends (the check-then-change operations).
std::optional<ArclsRecord> loadArcls(OpContext &ctx, int id, bool lock = false);
ArclsRecord requireArcls(OpContext &ctx, int id, bool lock = false);
AssetRef resolveAsset(OpContext &ctx, const QString &category, int zqnm);
QString idText(const QVariant &v);
