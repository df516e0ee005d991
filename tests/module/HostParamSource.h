#pragma once
// The host's parameter callback for a list made by SHOW_ARCLS_List: counts its calls and answers
// with its text, or declines.
#include <QString>

struct HostParamSource
{
    bool accept = true;
    QString text = QStringLiteral(R"(<param FundID="12" RQ="2011-11-03" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)");
    int calls = 0;
    static bool call(void *data, QString *param)
    {
        auto *self = static_cast<HostParamSource *>(data);
        ++self->calls;
        if (!param->isEmpty())
            return false;   // the list always asks with an empty text
        if (self->accept)
            *param = self->text;
        return self->accept;
    }
};
