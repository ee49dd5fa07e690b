// What the canvas's files share: the zoomed length of the picture, the view's
// anchor, and the handlers that live beside the scroll bars. The paint is in
// canvaspaint.cpp, the scroll bars and the view in canvasview.cpp, the window
// procedure and the wheel in canvas.cpp.
#pragma once
#include <windows.h>

// A length of the waved picture on screen: size x zoom / 100, multiplied
// before it is divided. Worked in 64 bits so that a very wide picture at a
// high zoom cannot overflow; a result beyond what an int holds is capped.
int ZoomedSize(int size);

// What one axis of the view holds on to while the picture or the zoom
// changes: a point of the client and the picture point under it.
struct AxisAnchor {
    BOOL atCentre;  // the point is the client's middle, wherever that ends up
    double at;      // else the point, in client pixels
    BOOL centred;   // the axis showed the whole picture centred, and stays so
    double point;   // the picture point, in waved pixels from its middle
};

// The view's anchor on both axes.
struct ViewAnchor {
    AxisAnchor x, y;
};

// The anchor of the whole view at a point of the client, or its middle.
ViewAnchor AnchorView(HWND window, const POINT* at, int wasWidth, int wasHeight);

// The WM_SIZE handler, beside the bars it sets.
void OnCanvasSize(HWND window);
