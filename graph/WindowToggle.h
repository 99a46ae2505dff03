// What the extended interface's hideWindows does in both equalisers: hiding
// closes an open graph window and remembers that it was open; restoring
// reopens a remembered window and forgets it.
#pragma once

template <class Graph, class Open, class Close>
void hideOrRestoreWindow(Graph &graph, bool hide, Open &&open, Close &&close) {
  if (hide) {
    if (graph.window.load()) {
      graph.reopenOnRestore = true;
      close();
    }
  } else if (graph.reopenOnRestore) {
    graph.reopenOnRestore = false;
    open();
  }
}
