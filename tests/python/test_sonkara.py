#!/usr/bin/env python3
"""The sonkara module as a PyQt6 program uses it, on its own Xvfb: the control in a
QWidget, a file opened (FileInfo), a range marked with the real pointer through the X
server (xdotool, SelectedPosition), and that range saved as a new WAV file.

Usage: test_sonkara.py MODULE_DIR   (exits non-zero on the first failure)
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 8000  # mono 16-bit: a millisecond is 8 frames
SECONDS = 3


def start_xvfb():
    """A private X server on the first free display; its number goes into DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def tone(path):
    samples = [int(12000 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(RATE * SECONDS)]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    with open(path, "rb") as f:
        return f.read()[44:]


def check(ok, what):
    print(("ok " if ok else "FAILED ") + what, flush=True)
    if not ok:
        raise SystemExit(1)


def main():
    sys.path.insert(0, sys.argv[1])
    server = start_xvfb()
    try:
        run()
    finally:
        server.terminate()
        server.wait()


def run():
    from PyQt6.QtCore import QPoint
    from PyQt6.QtTest import QTest
    from PyQt6.QtWidgets import QApplication, QWidget
    import sonkara

    app = QApplication(["test_sonkara"])
    folder = tempfile.mkdtemp(prefix="sonkara-py-")
    path = os.path.join(folder, "tone.wav")
    pcm = tone(path)

    form = QWidget()
    editor = sonkara.cAudioEditor(form)
    form.resize(editor.width() + 20, editor.height() + 20)
    editor.move(10, 10)
    form.show()
    check(QTest.qWaitForWindowExposed(form), "the form is on the screen")
    check(editor.Init() == 0, "Init")

    infos, selections, done = [], [], []
    editor.FileInfo.connect(lambda *a: infos.append(a))
    editor.SelectedPosition.connect(lambda *a: selections.append(a))
    editor.Done.connect(lambda: done.append(True))

    try:
        editor.Info_Duration()
        check(False, "Info_Duration before OpenFile raises")
    except sonkara.cAudioEditorError as e:
        check(e.args[0] == 91 and e.args[1] != "", "cAudioEditorError %r" % (e.args,))

    check(editor.OpenGraph(path) == 0, "OpenGraph")
    check(infos == [(RATE, 16, 1, SECONDS, RATE * SECONDS)], "FileInfo %r" % infos)

    # A left drag across the waveform, through the X server.
    pane = editor.findChild(QWidget, "picLeft")
    check(pane is not None, "the waveform pane")
    QTest.qWait(200)

    def xdotool(*args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True)
        QTest.qWait(30)

    start, end = pane.mapToGlobal(QPoint(100, 40)), pane.mapToGlobal(QPoint(300, 40))
    xdotool("mousemove", "--sync", start.x(), start.y())
    xdotool("mousedown", 1)
    for x in range(120, 301, 20):
        p = pane.mapToGlobal(QPoint(x, 40))
        xdotool("mousemove", "--sync", p.x(), p.y())
    xdotool("mouseup", 1)
    QTest.qWait(200)
    check(len(selections) > 0, "SelectedPosition raised (%d times)" % len(selections))
    first, last, t_first, t_last = selections[-1]
    print("   selection: frames %d..%d, %d..%d ms, pane %d px wide" %
          (first, last, t_first, t_last, pane.width()))
    check(0 < t_first < t_last < SECONDS * 1000, "the selection runs forwards inside the file")
    # The pane shows the whole file across its width.
    ms_per_px = SECONDS * 1000 / pane.width()
    check(abs(t_first - 100 * ms_per_px) <= 3 * ms_per_px and
          abs(t_last - 300 * ms_per_px) <= 3 * ms_per_px, "where the pointer went")

    # Save what was marked.
    out = os.path.join(folder, "part.wav")
    check(editor.OpenFile(path) == 0, "OpenFile")
    editor.setDestination(out)
    editor.setSaveFrom(t_first)
    editor.setSaveLength(t_last - t_first)
    check(editor.SaveSelection() == 0 and done == [True], "SaveSelection, Done")
    with wave.open(out, "rb") as w:
        frames = w.readframes(w.getnframes())
        check(w.getnframes() == (t_last - t_first) * 8, "%d frames saved" % w.getnframes())
    check(frames == pcm[t_first * 16:t_last * 16], "the frames are the ones marked")
    editor.DeInit()
    form.close()
    del app


if __name__ == "__main__":
    main()
