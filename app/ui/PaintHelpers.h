#pragma once
// Small QPainter helpers the custom-drawn controls share: soft shadows and
// glows drawn with gradients (the scene may be rendered by the software
// backend, which has no shader effects), and dial angles.
#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace vellor::ui {

// A soft shadow (or glow) under a circle: the colour at its full strength
// inside the circle, fading to clear over blur points beyond its edge.
void paintCircleShadow(QPainter& p, QPointF centre, double radius, double blur, const QColor& color);

// A soft shadow (or glow) around a rounded rectangle, fading over blur points.
void paintRoundedShadow(QPainter& p, const QRectF& rect, double cornerRadius, double blur, const QColor& color);

// An arc of a circle between two dial angles (degrees clockwise from 12
// o'clock), stroked with the painter's pen.
void drawDialArc(QPainter& p, QPointF centre, double radius, double fromAngle, double toAngle);

} // namespace vellor::ui
