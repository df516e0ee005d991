#pragma once
// Replaces qyMsgBox for the life of the object: records every box (text, caption, flags) and
// answers from a script; with the script used up, the first button's answer (1 OK, 6 Yes).
#include "qyMsgBox.h"
#include <QList>
#include <QQueue>
#include <QString>

struct MsgBoxCall
{
    QString text;
    QString caption;
    MsgBoxFlags flags;
};

class ScriptedMsgBox
{
public:
    ScriptedMsgBox();
    ~ScriptedMsgBox();
    ScriptedMsgBox(const ScriptedMsgBox &) = delete;
    ScriptedMsgBox &operator=(const ScriptedMsgBox &) = delete;

    void answer(int code) { m_answers.enqueue(code); }
    const QList<MsgBoxCall> &calls() const { return m_calls; }
    int count() const { return int(m_calls.size()); }
    void clear() { m_calls.clear(); m_answers.clear(); }

private:
    int onBox(const QString &text, const QString &caption, MsgBoxFlags flags);
    QList<MsgBoxCall> m_calls;
    QQueue<int> m_answers;
    MsgBoxHandler m_previous;
};
