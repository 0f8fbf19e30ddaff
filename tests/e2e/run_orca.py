#!/usr/bin/python3
"""Starts the Orca screen reader with its debug log written line by line.

Usage: run_orca.py LOG PREFS_DIR

Orca's own --debug-file is written through a buffer, so what Orca speaks
reaches the file in chunks of 8 KB, often long after it was said. The end-to-
end test reads the log as Orca speaks, so the log is opened line-buffered
here and Orca is then started as /usr/bin/orca would start it. Speech, key
echo, braille and sounds: speech stays on (its lines are what the test reads);
no speech server is needed, Orca logs every utterance whether or not one
answers. Key echo, braille and sounds are off.
"""

import runpy
import sys

log_path, prefs_dir = sys.argv[1], sys.argv[2]
sys.path.insert(1, "/usr/lib/python3/dist-packages")

from orca import debug  # noqa: E402

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log_path, "w", buffering=1, encoding="utf-8")

sys.argv = ["orca", "--user-prefs", prefs_dir, "--enable", "speech", "--disable", "key-echo,braille,sound"]
runpy.run_path("/usr/bin/orca", run_name="__main__")
