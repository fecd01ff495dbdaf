// Players' own schedules. A device without a schedule of its own follows its
// zone's weekly template (`zoneSchedules[zoneId]`, as the demo venue seeds
// it) until its first save. Saves are version-checked: a save whose expected
// version is not the current one fails with failed-precondition and changes
// nothing.
import { Code, ConnectError } from "@connectrpc/connect";

export function createSchedule(double) {
  const s = () => double.state;
  const schedules = () => (s().schedules ??= {});

  function current(deviceId) {
    const own = schedules()[deviceId];
    if (own) return own;
    const device = (s().devices ?? []).find((d) => d.id === deviceId);
    const template = device && (s().zoneSchedules ?? {})[device.zoneId];
    if (template) return { version: "1", ...structuredClone(template), deviceId };
    return { deviceId, version: "0" };
  }

  return {
    "ScheduleService/GetSchedule": (req) => ({ schedule: current(req.deviceId) }),
    "ScheduleService/SetSchedule": (req) => {
      const was = current(req.deviceId);
      if (BigInt(req.expectedVersion ?? "0") !== BigInt(was.version ?? "0")) {
        throw new ConnectError("schedule version changed", Code.FailedPrecondition);
      }
      const next = {
        ...was, deviceId: req.deviceId, entries: req.entries ?? [], enabled: req.enabled ?? false,
        seasonalEntries: req.includesSeasonal ? (req.seasonalEntries ?? []) : (was.seasonalEntries ?? []),
        version: (BigInt(was.version ?? "0") + 1n).toString(),
      };
      schedules()[req.deviceId] = next;
      return { schedule: next };
    },
  };
}
