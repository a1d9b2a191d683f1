#!/usr/bin/python3
"""The command-line updater against logind and UPower played by python3-dbusmock on a
private system bus: sleep and shutdown are held off from before the first write until
the update's end is handled, a missing block is told, and a nearly empty battery stops
the update before anything is written.

Usage: system_guard_test.py PATH_TO_TBR5400KD_CLI [unittest arguments]
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import dbus
import dbusmock

CLI = None
DEAD_BUS = "unix:path=/nonexistent"
WHAT = "sleep:shutdown:idle:handle-lid-switch:handle-suspend-key:handle-hibernate-key"
WHO = "TBR-5400KD FW-Updater"
WHY = "Writing firmware to the TBR-5400KD"
# UPower's Device.Type and Device.State values.
BATTERY, CHARGING, DISCHARGING, FULLY_CHARGED = 2, 1, 2, 4
EXIT_LOW_BATTERY = 8
# A generous bound for the mock to see a closed inhibitor; polling ends as soon as it has.
RELEASE_POLLS = 500


class CliRun:
    """One `update --simulate --yes --json` run whose JSON events are read as they come."""

    def __init__(self, extra=(), env=None):
        self.state = tempfile.TemporaryDirectory()
        environment = dict(os.environ)
        environment.update({
            "XDG_RUNTIME_DIR": self.state.name,
            "XDG_STATE_HOME": os.path.join(self.state.name, "state"),
            "TBR5400KD_CLI_TEST_TIME_DIVISOR": "20",
            "LANG": "C",
        })
        environment.update(env or {})
        os.chmod(self.state.name, 0o700)
        self.process = subprocess.Popen(
            [CLI, "update", "--simulate", "--yes", "--json", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)

    def events(self):
        for line in self.process.stdout:
            yield json.loads(line)

    def finish(self):
        rest = self.process.stdout.read()
        err = self.process.stderr.read()
        code = self.process.wait(timeout=120)
        return code, rest, err

    def history(self):
        path = os.path.join(self.state.name, "state", "tbr5400kd", "history.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        self.state.cleanup()


class GuardTestCase(dbusmock.DBusTestCase):
    @classmethod
    def setUpClass(cls):
        cls.start_system_bus()
        cls.dbus_con = cls.get_dbus(system_bus=True)

    def setUp(self):
        self.mocks = []
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        for process in self.mocks:
            process.terminate()
            process.wait()

    def start_logind(self):
        process, _ = self.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL)
        self.mocks.append(process)
        return dbus.Interface(
            self.dbus_con.get_object("org.freedesktop.login1", "/org/freedesktop/login1"),
            "org.freedesktop.login1.Manager")

    def start_upower(self, on_battery, kind, state, percent):
        process, obj = self.spawn_server_template(
            "upower", {"OnBattery": on_battery}, stdout=subprocess.DEVNULL)
        self.mocks.append(process)
        obj.SetupDisplayDevice(dbus.UInt32(kind), dbus.UInt32(state), dbus.Double(percent),
                               50.0, 100.0, 10.0, 600, 0, True, "battery", 1,
                               dbus_interface=dbusmock.MOCK_IFACE)

    def run_cli(self, extra=(), env=None):
        run = CliRun(extra, env)
        self.runs.append(run)
        return run

    @staticmethod
    def paused(run):
        """Stops the program where it is (its inhibitor, if any, stays as it is)."""
        class Pause:
            def __enter__(self):
                run.process.send_signal(signal.SIGSTOP)

            def __exit__(self, *exc):
                run.process.send_signal(signal.SIGCONT)
        return Pause()

    def assert_released(self, logind):
        for _ in range(RELEASE_POLLS):
            if not logind.ListInhibitors():
                return
        self.fail("the inhibitor lock was never released: %s" % logind.ListInhibitors())


class SleepBlockTest(GuardTestCase):
    def test_held_from_before_the_first_write_until_after_the_switch_back(self):
        logind = self.start_logind()
        self.assertEqual(logind.ListInhibitors(), [])
        run = self.run_cli()
        seen = []
        result = None
        for event in run.events():
            phase = event.get("phase")
            if phase in ("entering-update-mode", "writing") and phase not in seen:
                seen.append(phase)
                with self.paused(run):
                    inhibitors = [tuple(str(x) for x in i[:4]) for i in logind.ListInhibitors()]
                    self.assertEqual(inhibitors, [(WHAT, WHO, WHY, "block")], phase)
            elif phase == "verifying":
                seen.append(phase)
                with self.paused(run):
                    self.assert_released(logind)
            elif event.get("event") == "result":
                result = event
        code, _, err = run.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(seen, ["entering-update-mode", "writing", "verifying"])
        self.assertEqual(result["sleep_block"], {"held": True})
        self.assertNotIn("not held off", err)
        self.assertEqual(run.history()[1]["sleep_block"], {"held": True})

    def test_released_when_the_update_fails(self):
        logind = self.start_logind()
        run = self.run_cli(["--sim-faults", "reject-start times=all"])
        held_while_running = False
        for event in run.events():
            if event.get("event") == "phase" and not held_while_running:
                with self.paused(run):
                    held_while_running = len(logind.ListInhibitors()) == 1
            if event.get("event") == "result":
                self.assertNotEqual(event["result"], 0)
                with self.paused(run):
                    self.assert_released(logind)
        code, _, err = run.finish()
        self.assertEqual(code, 1, err)
        self.assertTrue(held_while_running)

    def test_without_a_block_the_update_goes_on_and_says_why(self):
        # No logind on the bus, and no bus at all: each has its reason.
        cases = [({}, "logind is not running"),
                 ({"DBUS_SYSTEM_BUS_ADDRESS": DEAD_BUS}, "no system bus")]
        for env, reason in cases:
            with self.subTest(reason=reason):
                run = self.run_cli(env=env)
                events = list(run.events())
                code, _, err = run.finish()
                self.assertEqual(code, 0, err)
                lines = [l for l in err.splitlines() if "not held off" in l]
                self.assertEqual(len(lines), 1, err)
                self.assertIn(reason, lines[0])
                result = events[-1]
                self.assertEqual(result["event"], "result")
                self.assertFalse(result["sleep_block"]["held"])
                self.assertIn(reason, result["sleep_block"]["reason"])
                history_result = run.history()[1]
                self.assertEqual(history_result["event"], "result")
                self.assertEqual(history_result["sleep_block"], result["sleep_block"])


class PowerCheckTest(GuardTestCase):
    def test_a_nearly_empty_discharging_battery_refuses_unless_told_otherwise(self):
        # (on_battery, type, state, percent, extra options, exit code expected)
        cases = [
            (True, BATTERY, DISCHARGING, 3.0, [], EXIT_LOW_BATTERY),
            (True, BATTERY, DISCHARGING, 9.9, [], EXIT_LOW_BATTERY),
            (True, BATTERY, DISCHARGING, 3.0, ["--ignore-power"], 0),
            (False, BATTERY, CHARGING, 3.0, [], 0),
            (False, BATTERY, FULLY_CHARGED, 3.0, [], 0),
            (True, BATTERY, DISCHARGING, 10.0, [], 0),
            (False, 1, 0, 0.0, [], 0),  # a line-power display device: no battery
        ]
        for on_battery, kind, state, percent, extra, expected in cases:
            with self.subTest(state=state, percent=percent, extra=extra, kind=kind):
                self.start_upower(on_battery, kind, state, percent)
                run = self.run_cli(extra)
                events = list(run.events())
                code, _, err = run.finish()
                upower = self.mocks.pop()
                upower.terminate()
                upower.wait()
                self.assertEqual(code, expected, err)
                if expected == EXIT_LOW_BATTERY:
                    self.assertFalse([e for e in events if e.get("event") == "phase"])
                    self.assertEqual(events[-1]["event"], "not-started")
                    self.assertEqual(events[-1]["battery"], {"percent": int(percent)})
                    self.assertIn("--ignore-power", err)
                    self.assertEqual(run.history(), [])

    def test_no_bus_is_never_refused(self):
        run = self.run_cli(env={"DBUS_SYSTEM_BUS_ADDRESS": DEAD_BUS})
        list(run.events())
        code, _, err = run.finish()
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
