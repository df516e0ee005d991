/*
 * Takes over the message box handler, recording each box before its answer is chosen, and puts the
 * earlier handler back on destruction.
 */
#include "ScriptedMsgBox.h"

ScriptedMsgBox::ScriptedMsgBox()
{
    m_previous = setMsgBoxHandler([this](const QString &t, const QString &c, MsgBoxFlags f) { return onBox(t, c, f); });
}

ScriptedMsgBox::~ScriptedMsgBox()
{
    setMsgBoxHandler(std::move(m_previous));
}

int ScriptedMsgBox::onBox(const QString &text, const QString &caption, MsgBoxFlags flags)
{
    m_calls.append(MsgBoxCall{text, caption, flags});
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    // Any group other than the two with Yes falls back to OK.
    const MsgBoxFlag group = msgBoxButtons(flags);
    return group == MsgBoxFlag::YesNo || group == MsgBoxFlag::YesNoCancel ? MsgBoxAnswer::Yes : MsgBoxAnswer::OK;
}
