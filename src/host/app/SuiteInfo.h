#pragma once
// What the host shows about the session, read through the suite libraries as the module
// reads it: the operator (runtime and server), the business date (libqyCommon's
// GetDatabaseDate), the books the operator may use (libqyCommon's FillDictionaryToItems
// "用户账套") and the operator's rights on the module window (GetFormGrantFunc).
#include <QDate>
#include <QString>
#include <QStringList>

struct SuiteInfo
{
    int operatorId = 0;
    QString operatorLogin;
    QString operatorName;
    QDate businessDate;
    QStringList bookCodes;
    QStringList bookTexts;
    int windowRights = 0;
    QString problem;   // what could not be read (the suite library missing, a failed call)

    static SuiteInfo read();
    // "新建/编辑 删除 复核 取消复核" for the rights bits; "只能查看" for none.
    static QString rightsText(int rights);
    // The verification setting "FHSZ_ARCLSSZ" (default "3" = off), as the module reads it.
    static bool verificationOn();
};
