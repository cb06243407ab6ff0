"""Where the beat program's controls are on screen, computed as the window layer
lays out the dialog template of mini/metrova/metrova.rc: dialog units to pixels
with the layer's base units (6 x 13, rounded half away from zero), and the
slider's thumb where the layer's trackbar draws it. Coordinates are relative to
the dialog's window, which has no frame."""

BASE_X, BASE_Y = 6, 13

# Controls of the template: x, y, width, height in dialog units.
PLAY = (119, 33, 46, 13)
TEMPO = (5, 17, 50, 13)
MEASURE = (60, 17, 50, 98)
VOLUME = (6, 35, 101, 10)
MEASURES = ["2/4", "3/4", "4/4", "5/8", "6/8", "7/8"]  # the list is sorted
VOLUME_RANGE = (0, 32767)


def _units(v, base, div):
    # The layer's MulDiv(v, base, div) with half rounded away from zero.
    return (v * base * 2 + (div if v >= 0 else -div)) // (2 * div)


def pixels(rect):
    x, y, w, h = rect
    return _units(x, BASE_X, 4), _units(y, BASE_Y, 8), _units(w, BASE_X, 4), _units(h, BASE_Y, 8)


def centre(rect):
    x, y, w, h = pixels(rect)
    return x + w // 2, y + h // 2


def combo_box(rect=MEASURE):
    """The closed box: its template height is that of box and open list."""
    x, y, w, _ = pixels(rect)
    return x, y, w


class Slider:
    """The horizontal trackbar's thumb travel: its centre runs from `first` to
    `last` pixels of the control's client area over the range."""

    def __init__(self, rect=VOLUME, rng=VOLUME_RANGE):
        self.x, self.y, w, h = pixels(rect)
        self.lower, self.upper = rng
        thumb = 9 if h <= 20 else 11
        self.first = thumb // 2 + 2
        self.last = max(self.first, w - thumb // 2 - 3)
        self.mid_y = self.y + h // 2

    def thumb_x(self, pos):
        """Window x of the thumb's centre at a position."""
        return self.x + self.first + (pos - self.lower) * (self.last - self.first) // (self.upper - self.lower)

    def pos_at(self, x):
        """The position a thumb grabbed at its centre takes when dropped at window x."""
        along, span, travel = x - self.x, self.upper - self.lower, self.last - self.first
        v = self.lower + ((along - self.first) * span * 2 + travel) // (2 * travel)
        return min(max(v, self.lower), self.upper)
