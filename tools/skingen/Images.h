// Every image of the skin, by file name, with its size and how to draw it.
#pragma once

#include <QColor>
#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace skingen {

struct SkinImage {
    QString name;           // exact file name, letter case included
    QSize size;             // logical pixels
    std::function<void(QPainter&)> draw;
    QColor background = Qt::transparent;  // JPEG and BMP files are opaque
    QString group;          // heading on the contact sheet
};

std::vector<SkinImage> AllImages();

}  // namespace skingen
