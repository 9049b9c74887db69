#!/usr/bin/env python3
"""Opens a page in headless Chromium as a screen of the given size shows it
(a phone's when narrower than 800 pixels: its viewport set by the page's
<meta name="viewport">), or as paper of that width, and prints what its
layout gives, one fact a line:

  viewport WIDTH HEIGHT        the layout's width and height, in CSS pixels
  page SCROLLWIDTH             how wide the page is
  overflow WHAT LEFT RIGHT     an element reaching beyond the viewport's
                               sides, not inside a box that scrolls
  box CLASS SCROLLWIDTH WIDTH  a box that scrolls sideways, and its table
  hidden CLASS ROW CELL        a row's first or last cell out of its box's
                               sight, scrolled to either end
  total TOP BOTTOM             where the grand total stands
  pdf BYTES                    the size of the page printed (print only)

Usage: page_layout.py PAGE WIDTH HEIGHT screen|print -- CHROMIUM [OPTIONS]
Chromium is run as given, with --remote-debugging-pipe added: the script
speaks the DevTools protocol over descriptors 3 and 4, and no port is opened.
"""
import base64
import json
import os
import subprocess
import sys

MEASURE = r"""
(() => {
  const facts = [];
  const root = document.documentElement;
  const width = root.clientWidth;
  facts.push('viewport ' + width + ' ' + root.clientHeight);
  facts.push('page ' + root.scrollWidth);
  const scrolls = (element) => {
    const overflow = getComputedStyle(element).overflowX;
    return overflow === 'auto' || overflow === 'scroll' || overflow === 'hidden';
  };
  const inScrollBox = (element) => {
    for (let up = element.parentElement; up && up !== document.body; up = up.parentElement) {
      if (scrolls(up)) return true;
    }
    return false;
  };
  const named = (element) => element.tagName.toLowerCase() +
      (element.getAttribute('class') ? '.' + element.getAttribute('class').replace(/ /g, '.') : '');
  for (const element of document.body.querySelectorAll('*')) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    if (!inScrollBox(element) && (box.left < -0.5 || box.right > width + 0.5)) {
      facts.push('overflow ' + named(element) + ' ' + box.left + ' ' + box.right);
    }
  }
  for (const element of document.body.querySelectorAll('*')) {
    if (!scrolls(element)) continue;
    const table = element.querySelector('table');
    const name = table ? table.className : named(element);
    facts.push('box ' + name + ' ' + element.scrollWidth + ' ' + element.clientWidth);
    if (!table) continue;
    for (const end of [0, element.scrollWidth]) {
      element.scrollLeft = end;
      const sight = element.getBoundingClientRect();
      Array.from(table.rows).forEach((row, index) => {
        const cells = row.cells;
        for (const [which, cell] of [['first', cells[0]], ['last', cells[cells.length - 1]]]) {
          const box = cell.getBoundingClientRect();
          if (box.left < sight.left - 0.5 || box.right > sight.right + 0.5) {
            facts.push('hidden ' + name + ' ' + index + ' ' + which);
          }
        }
      });
    }
    element.scrollLeft = 0;
  }
  const total = document.querySelector('.grand-total');
  if (total) {
    const box = total.getBoundingClientRect();
    facts.push('total ' + box.top + ' ' + box.bottom);
  }
  return facts.join('\n');
})()
"""


class Browser:
    def __init__(self, command):
        to_browser = os.pipe()
        from_browser = os.pipe()

        def descriptors():
            os.dup2(to_browser[0], 3)
            os.dup2(from_browser[1], 4)

        self.process = subprocess.Popen(
            command + ["--remote-debugging-pipe"], preexec_fn=descriptors, pass_fds=(3, 4),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(to_browser[0])
        os.close(from_browser[1])
        self.out = os.fdopen(to_browser[1], "wb", buffering=0)
        self.into = os.fdopen(from_browser[0], "rb", buffering=0)
        self.pending = b""
        self.events = []
        self.last = 0

    def message(self):
        while b"\0" not in self.pending:
            chunk = self.into.read(1 << 16)
            if not chunk:
                sys.exit("the browser ended: " + self.process.stderr.read().decode(errors="replace"))
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None):
        self.last += 1
        request = {"id": self.last, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        self.out.write(json.dumps(request).encode() + b"\0")
        while True:
            answer = self.message()
            if answer.get("id") == self.last:
                if "error" in answer:
                    sys.exit(method + ": " + json.dumps(answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def wait_for(self, event):
        for index, seen in enumerate(self.events):
            if seen.get("method") == event:
                return self.events.pop(index)
        while True:
            seen = self.message()
            if seen.get("method") == event:
                return seen
            self.events.append(seen)


def main():
    if len(sys.argv) < 7 or sys.argv[5] != "--":
        sys.exit(__doc__)
    page, width, height, media = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    browser = Browser(sys.argv[6:])
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})[
        "sessionId"]
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": width, "height": height, "deviceScaleFactor": 1,
                  "mobile": media == "screen" and width < 800}, session)
    browser.call("Emulation.setEmulatedMedia", {"media": media}, session)
    browser.call("Page.enable", {}, session)
    browser.call("Page.navigate", {"url": "file://" + os.path.abspath(page)}, session)
    browser.wait_for("Page.loadEventFired")
    facts = browser.call("Runtime.evaluate", {"expression": MEASURE, "returnByValue": True},
                         session)["result"]["value"]
    print(facts)
    if media == "print":
        pdf = base64.b64decode(browser.call("Page.printToPDF", {}, session)["data"])
        print("pdf", len(pdf) if pdf.startswith(b"%PDF") else 0)
    browser.call("Browser.close")
    browser.process.wait()


if __name__ == "__main__":
    main()
