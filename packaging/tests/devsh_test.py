#!/usr/bin/python3
"""Where ./dev.sh registers the build folder's component.

    devsh_test.py SOURCE_DIR REGSVR LIBSONARIX

Runs dev.sh with a home folder of the test's own and a stand-in build folder (the real
regsvr and component, a stand-in tuner), with cmake, ctest and apt-get replaced by
stand-ins that only note what they saw:

- `./dev.sh test` registers the component in a registry made for the run, which the
  tests see through XDG_CONFIG_HOME and which is gone afterwards; the user's own
  registry is never written;
- `./dev.sh run` registers it in the user's registry and says so, naming the library,
  the registry file and how to undo it.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "xvfb"))
import harness  # noqa: E402
from harness import check  # noqa: E402

SOURCE, REGSVR, LIBRARY = (os.path.abspath(a) for a in sys.argv[1:4])


def stand_in(folder, name, body):
    path = os.path.join(folder, name)
    os.makedirs(folder, exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)


def main():
    work = tempfile.mkdtemp(prefix="mini-devsh-")
    try:
        home, build, stubs = (os.path.join(work, n) for n in ("home", "build", "stubs"))
        os.makedirs(home)
        for rel, target in (("tools/regsvr/regsvr", REGSVR), ("sonarix/libsonarix.so", LIBRARY)):
            os.makedirs(os.path.dirname(os.path.join(build, rel)), exist_ok=True)
            os.symlink(target, os.path.join(build, rel))
        open(os.path.join(build, "CMakeCache.txt"), "w").close()
        stand_in(os.path.join(build, "mini", "tonaro"), "tonaro", "echo tuner-started")
        log = os.path.join(work, "ctest.log")
        stand_in(stubs, "cmake", "exit 0")
        stand_in(stubs, "apt-get", "exit 0")
        # The stand-in test run notes the registry it was given and whether the
        # component is registered there.
        stand_in(stubs, "ctest", f'''db="$XDG_CONFIG_HOME/miniwin/registry.db"
{{ echo "$XDG_CONFIG_HOME"; /usr/bin/python3 -c '
import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM keys WHERE name LIKE ?", ("sonarix.%",)).fetchone()[0])' "$db"; }} > "{log}"''')
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "MINIWIN_", "SDL_", "MINI_"))}
        env.update(HOME=home, MINI_BUILD_DIR=build, PATH=stubs + ":" + env["PATH"], DISPLAY=":99")
        own = os.path.join(home, ".config", "miniwin", "registry.db")

        r = subprocess.run([os.path.join(SOURCE, "dev.sh"), "test"], env=env, capture_output=True, text=True,
                           timeout=120)
        seen = open(log).read().split() if os.path.exists(log) else []
        check(r.returncode == 0 and len(seen) == 2, f"./dev.sh test runs the tests ({r.stderr.strip()[-300:]!r})")
        if len(seen) == 2:
            check(seen[0].startswith("/") and not seen[0].startswith(home),
                  f"the tests get a registry folder of their own ({seen[0]})")
            check(seen[1] == "3", f"the component is registered there for the tests ({seen[1]} ProgIDs)")
            check(not os.path.exists(seen[0]), "that registry is gone after the run")
        check(not os.path.exists(own), "./dev.sh test leaves the user's own registry alone")

        r = subprocess.run([os.path.join(SOURCE, "dev.sh"), "run"], env=env, capture_output=True, text=True,
                           timeout=120)
        said = r.stdout
        check("tuner-started" in said, f"./dev.sh run starts the tuner ({r.stderr.strip()[-300:]!r})")
        check(os.path.exists(own), "./dev.sh run registers the component for the user")
        check("registered" in said and os.path.realpath(LIBRARY) in said.replace(build + "/sonarix/libsonarix.so",
                                                                                  os.path.realpath(LIBRARY))
              and own in said and "--unregister" in said,
              f"./dev.sh run says what it registered, where, and how to undo it ({said.strip()!r})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
sys.exit(harness.finish(sys.stdout))
