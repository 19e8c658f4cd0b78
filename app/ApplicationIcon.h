#pragma once

#include <QIcon>

// The picture of the window and of its connect button: icons/network-socket.svg, drawn in
// advance at the sizes the window system asks of a scalable icon (16, 32, 64 and 128 pixels)
// and kept as plain RGBA pixels. Drawing the SVG at start-up would load Qt's SVG support and
// render four pictures for the window's icon before the window shows; decoding PNG files would
// still ask every image plugin whether it reads them. Either costs more than the rest of the
// window. A test checks that the pixels are what the SVG gives and writes new ones if not.
QIcon ApplicationIcon();

// The sizes drawn in advance, each as ":/icons/network-socket-<size>.rgba", size * size * 4
// bytes, rows from the top, each pixel red, green, blue and alpha (not premultiplied).
inline constexpr int ApplicationIconSizes[] = {16, 32, 64, 128};
