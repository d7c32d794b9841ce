// Notifications and the status-bar icon of the real window, on a private session bus whose notification daemon
// and StatusNotifierWatcher are dbusmock stand-ins.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { executable, launchApp, type App } from './harness';
import { startSessionBus, type SessionBus } from './session-bus';

// The Notify calls the daemon has seen, as [application, summary, body].
const notifyCalls = `
mock = bus.get_object('org.freedesktop.Notifications', '/org/freedesktop/Notifications')
calls = mock.GetCalls(dbus_interface='org.freedesktop.DBus.Mock')
print(json.dumps([[str(a[0]), str(a[3]), str(a[4])] for (_, method, a) in calls if method == 'Notify']))
`;

const watcher = 'org.kde.StatusNotifierWatcher';
const teachWatcher = `
mock = dbus.Interface(bus.get_object('${watcher}', '/StatusNotifierWatcher'), 'org.freedesktop.DBus.Mock')
mock.AddMethod('${watcher}', 'RegisterStatusNotifierItem', 's', '', '')
mock.AddMethod('${watcher}', 'RegisterStatusNotifierHost', 's', '', '')
mock.AddProperty('${watcher}', 'IsStatusNotifierHostRegistered', dbus.Boolean(True))
mock.AddProperty('${watcher}', 'RegisteredStatusNotifierItems', dbus.Array([], signature='s'))
mock.AddProperty('${watcher}', 'ProtocolVersion', dbus.Int32(0))
`;

// Plays the tray host: acts on the n-th item registered with the watcher, on the application's connection that
// serves it (among those of the process that runs the executable). `status` is None once the item is gone.
const onItem = (action: string) => `
import os
mock = bus.get_object('${watcher}', '/StatusNotifierWatcher')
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
status = None
for name in [n for n in bus.list_names() if n.startswith(':') and runs_app(n)]:
    item = bus.get_object(name, path, introspect=False)
    try:
        status = str(item.Get('org.kde.StatusNotifierItem', 'Status', dbus_interface='org.freedesktop.DBus.Properties',
                              timeout=2))
    except dbus.DBusException:
        continue
    ${action}
    break
print(json.dumps(status))
`;

describe('desktop integrations of the real window', () => {
	let bus: SessionBus;
	let app: App;

	beforeAll(async () => {
		bus = await startSessionBus();
		await bus.startMock(['--template', 'notification_daemon'], 'org.freedesktop.Notifications');
		await bus.startMock(['--session', watcher, '/StatusNotifierWatcher', watcher], watcher);
		await bus.python(teachWatcher);
		// Without the accessibility bridge, whose own bus connection is slow to answer what it does not serve.
		app = await launchApp({ DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' });
		await app.browser.waitUntil(async () => app.browser.execute(() => !document.body.classList.contains('loading')), {
			timeout: 20_000,
			timeoutMsg: 'the interface did not mount'
		});
	});

	afterAll(async () => {
		await app?.stop();
		await bus?.stop();
	});

	it("settles the page's notification permission as granted, read-only", async () => {
		await app.browser.waitUntil(async () => app.browser.execute(() => Notification.permission === 'granted'), {
			timeout: 5_000,
			timeoutMsg: 'the permission did not settle'
		});
		const states = await app.browser.execute(async () => {
			let refusal = '';
			try {
				(Notification as unknown as { permission: string }).permission = 'denied';
			} catch (error) {
				refusal = (error as Error).message;
			}
			return { requested: await Notification.requestPermission(), permission: Notification.permission, refusal };
		});
		expect(states).toEqual({ requested: 'granted', permission: 'granted', refusal: 'Readonly property' });
	});

	it('shows page notifications on the desktop with their title and body', async () => {
		await app.browser.execute(() => {
			new Notification('A', { body: 'B' });
			new Notification('Title only');
		});
		await expect
			.poll(async () => JSON.parse(await bus.python(notifyCalls)) as string[][], { timeout: 10_000 })
			.toEqual([
				['Kestrova Desktop Syncer', 'A', 'B'],
				['Kestrova Desktop Syncer', 'Title only', '']
			]);
	});

	it('puts an icon in the status bar whose activation reaches the page, until the page closes it', async () => {
		const rid = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const clicks: unknown[] = [];
			(window as unknown as { trayClicks: unknown[] }).trayClicks = clicks;
			const handler = bridge.transformCallback((message: unknown) => clicks.push(message));
			const [rid] = (await bridge.invoke('plugin:tray|new', {
				// The image the auto-sync pages name on Linux: the interface's own icon file.
				options: { id: 'Site A', icon: './icons/icon.ico', tooltip: 'Disable autosync for Site A' },
				handler: `__CHANNEL__:${handler}`
			})) as [number, string];
			return rid;
		});

		const status = async () => JSON.parse(await bus.python(onItem(''), '1', executable)) as string | null;
		await expect.poll(status, { timeout: 10_000 }).toBe('Active');

		const activate = "item.SecondaryActivate(0, 0, dbus_interface='org.kde.StatusNotifierItem')";
		await bus.python(onItem(activate), '1', executable);
		await expect
			.poll(() => app.browser.execute(() => (window as unknown as { trayClicks: unknown[] }).trayClicks), {
				timeout: 10_000
			})
			.toEqual([{ event: 'click', id: 'Site A' }]);

		await app.browser.execute((rid: number) => window.__KESTROVA__!.invoke('plugin:resources|close', { rid }), rid);
		await expect.poll(status, { timeout: 10_000 }).toBeNull();
	});
});
