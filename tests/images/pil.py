"""PIL's Image module for the image tests. The system Python carries PIL when
another Python runs a test: then the test starts again under the system one."""
import os
import sys

try:
    from PIL import Image  # noqa: F401  (imported by the tests from here)
except ImportError:
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise
