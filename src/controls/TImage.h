#pragma once
// A picture on a form; not a windowed control (no focus, no tab stop).
#include "qylib_export.h"
#include <QLabel>

class QYLIB_EXPORT TImage : public QLabel
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr) : QLabel(parent) {}
};
