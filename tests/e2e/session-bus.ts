// A private D-Bus session bus for end-to-end tests of the desktop integrations: python-dbusmock stand-ins for the
// desktop's services on it, and a small client (python3-dbus) that reads them and plays the tray host.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WAIT_MS } from '../support/waits';

export interface SessionBus {
	/** The bus's address, for DBUS_SESSION_BUS_ADDRESS. */
	address: string;
	/** Starts `python3 -m dbusmock <args>` on the bus and waits until it owns `name`. */
	startMock(args: string[], name: string): Promise<void>;
	/** Runs a Python snippet with `bus` (a dbus.SessionBus) and `json` at hand, and `argv` its arguments. */
	python(code: string, ...argv: string[]): Promise<string>;
	stop(): Promise<void>;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/** A session bus that starts no service on demand: only what is started on it is there. */
const UNACTIVATED_BUS = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/**
 * Starts a private session bus. With `activation` false, the bus starts none of the desktop's services on demand
 * (a desktop without a keyring, for example); by default it does, as a desktop's bus does.
 */
export async function startSessionBus({ activation = true } = {}): Promise<SessionBus> {
	const configDir = activation ? undefined : await mkdtemp(join(tmpdir(), 'kestrova-bus-config-'));
	if (configDir) await writeFile(join(configDir, 'session.conf'), UNACTIVATED_BUS);
	const config = configDir ? [`--config-file=${join(configDir, 'session.conf')}`] : ['--session'];
	const daemon = spawn('dbus-daemon', [...config, '--nofork', '--print-address=1'], {
		stdio: ['ignore', 'pipe', 'ignore']
	});
	const address = await new Promise<string>((done, fail) => {
		let text = '';
		daemon.stdout!.on('data', (chunk: Buffer) => {
			text += chunk.toString();
			if (text.includes('\n')) done(text.split('\n')[0]!.trim());
		});
		daemon.once('exit', (code) => fail(new Error(`dbus-daemon ended with ${code}`)));
	});
	const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
	const children: ChildProcess[] = [daemon];

	const python = (code: string, ...argv: string[]) =>
		new Promise<string>((done, fail) => {
			const program = `import dbus, json, sys\nargv = sys.argv[1:]\nbus = dbus.SessionBus()\n${code}`;
			execFile('/usr/bin/python3', ['-c', program, ...argv], { env }, (error, stdout, stderr) =>
				error ? fail(new Error(stderr || error.message)) : done(stdout)
			);
		});

	return {
		address,
		python,
		async startMock(args, name) {
			children.push(spawn('/usr/bin/python3', ['-m', 'dbusmock', ...args], { env, stdio: 'ignore' }));
			for (let waited = 0; waited < WAIT_MS; waited += 50) {
				if ((await python('print(bus.name_has_owner(argv[0]))', name)).trim() === 'True') return;
				await sleep(50);
			}
			throw new Error(`dbusmock did not take ${name}`);
		},
		async stop() {
			for (const child of children.reverse()) {
				if (child.exitCode !== null || child.signalCode !== null) continue;
				child.kill();
				await once(child, 'exit');
			}
			if (configDir) await rm(configDir, { recursive: true, force: true });
		}
	};
}
