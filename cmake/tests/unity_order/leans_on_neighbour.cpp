// Uses Widget without including widget.h: it compiles only after a neighbour that does.
int widgetNameSize(const Widget& widget) {
    return int(widget.name.size());
}
