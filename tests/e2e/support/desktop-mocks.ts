// Stand-ins for the desktop's notification daemon and status-bar host on a private session bus (python-dbusmock),
// what the tests read from them, and the tray host's part: finding the application's item and activating it.
import type { SessionBus } from '../session-bus';

export interface Notice {
	app: string;
	summary: string;
	body: string;
}

/** What the tray host sees of an item; both null once the item is gone. */
export interface TrayItem {
	status: string | null;
	title: string | null;
}

const DAEMON = 'org.freedesktop.Notifications';
const WATCHER = 'org.kde.StatusNotifierWatcher';

export async function startNotificationDaemon(bus: SessionBus): Promise<void> {
	await bus.startMock(['--template', 'notification_daemon'], DAEMON);
}

/** A StatusNotifierWatcher that accepts items and reports a host, so the application shows its icons. */
export async function startTrayWatcher(bus: SessionBus): Promise<void> {
	await bus.startMock(['--session', WATCHER, '/StatusNotifierWatcher', WATCHER], WATCHER);
	await bus.python(`
mock = dbus.Interface(bus.get_object('${WATCHER}', '/StatusNotifierWatcher'), 'org.freedesktop.DBus.Mock')
mock.AddMethod('${WATCHER}', 'RegisterStatusNotifierItem', 's', '', '')
mock.AddMethod('${WATCHER}', 'RegisterStatusNotifierHost', 's', '', '')
mock.AddProperty('${WATCHER}', 'IsStatusNotifierHostRegistered', dbus.Boolean(True))
mock.AddProperty('${WATCHER}', 'RegisteredStatusNotifierItems', dbus.Array([], signature='s'))
mock.AddProperty('${WATCHER}', 'ProtocolVersion', dbus.Int32(0))
`);
}

/** The notifications the daemon has been asked to show, oldest first. */
export async function notifications(bus: SessionBus): Promise<Notice[]> {
	const calls = await bus.python(`
mock = bus.get_object('${DAEMON}', '/org/freedesktop/Notifications')
calls = mock.GetCalls(dbus_interface='org.freedesktop.DBus.Mock')
print(json.dumps([[str(a[0]), str(a[3]), str(a[4])] for (_, method, a) in calls if method == 'Notify']))
`);
	return (JSON.parse(calls) as string[][]).map(([app, summary, body]) => ({ app: app!, summary: summary!, body: body! }));
}

export async function clearNotifications(bus: SessionBus): Promise<void> {
	await bus.python(`bus.get_object('${DAEMON}', '/org/freedesktop/Notifications').ClearCalls(
    dbus_interface='org.freedesktop.DBus.Mock')`);
}

/**
 * Acts as the tray host on the n-th item (from 1) registered with the watcher, on the connection that serves it
 * among those of the process running `executable`: reads it and, with `activate`, clicks it (a middle click,
 * which the application takes as the icon's click).
 */
export async function trayItem(
	bus: SessionBus,
	n: number,
	executable: string,
	activate = false
): Promise<TrayItem> {
	const out = await bus.python(
		`
import os
mock = bus.get_object('${WATCHER}', '/StatusNotifierWatcher')
paths = [str(a[0]) for (_, method, a) in mock.GetCalls(dbus_interface='org.freedesktop.DBus.Mock')
         if method == 'RegisterStatusNotifierItem']
path = paths[int(argv[0]) - 1]
names = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
def runs_app(name):
    try:
        pid = names.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus')
        return os.path.realpath('/proc/%d/exe' % pid) == os.path.realpath(argv[1])
    except (dbus.DBusException, OSError):
        return False
found = {'status': None, 'title': None}
for name in [n for n in bus.list_names() if n.startswith(':') and runs_app(n)]:
    item = bus.get_object(name, path, introspect=False)
    get = lambda p: item.Get('org.kde.StatusNotifierItem', p, dbus_interface='org.freedesktop.DBus.Properties', timeout=2)
    try:
        found = {'status': str(get('Status')), 'title': str(get('Title'))}
    except dbus.DBusException:
        continue
    if argv[2] == '1':
        item.SecondaryActivate(0, 0, dbus_interface='org.kde.StatusNotifierItem')
    break
print(json.dumps(found))
`,
		String(n),
		executable,
		activate ? '1' : '0'
	);
	return JSON.parse(out) as TrayItem;
}
