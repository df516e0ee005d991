#pragma once
// A line or frame drawn on a form; not a windowed control.
#include "qylib_export.h"
#include <QFrame>

class QYLIB_EXPORT TBevel : public QFrame
{
    Q_OBJECT
public:
    explicit TBevel(QWidget *parent = nullptr) : QFrame(parent) { setFrameShape(QFrame::HLine); }
};
