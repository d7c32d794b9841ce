// A certificate authority made at test time with openssl, and server certificates it signs on demand, one per host
// name. Clients trust the authority through its file (for the host: SSL_CERT_FILE). Its folder holds the private keys
// of the authority and of the certificates it issued: whoever makes an authority removes it once done.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface ServerCertificate {
	cert: string;
	key: string;
}

export interface TestAuthority {
	/** The folder holding the authority's files. */
	dir: string;
	/** The authority's certificate (PEM): what clients trust. */
	caFile: string;
	/** A key and certificate for these names (DNS names or IPv4 addresses), signed by the authority. */
	issue(names: string[]): Promise<ServerCertificate>;
	/** Removes the authority's folder, keys and all. */
	remove(): Promise<void>;
}

const EC_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

/** Makes a fresh authority in `dir` (a new temporary folder when not given). */
export async function makeTestAuthority(dir?: string): Promise<TestAuthority> {
	const folder = dir ?? (await mkdtemp(join(tmpdir(), 'kestrova-ca-')));
	const caFile = join(folder, 'ca.pem');
	const caKey = join(folder, 'ca.key');
	await run('openssl', [
		'req', '-x509', ...EC_KEY, '-keyout', caKey, '-out', caFile, '-days', '7',
		'-subj', '/CN=Kestrova Test Authority',
		'-addext', 'basicConstraints=critical,CA:TRUE',
		'-addext', 'keyUsage=critical,keyCertSign,cRLSign'
	]);
	let serial = 0;

	async function issue(names: string[]): Promise<ServerCertificate> {
		const base = join(folder, `server-${++serial}`);
		const alt = names.map((name) => (/^\d+(\.\d+){3}$/.test(name) ? `IP:${name}` : `DNS:${name}`)).join(',');
		await run('openssl', [
			'req', ...EC_KEY, '-keyout', `${base}.key`, '-out', `${base}.csr`, '-subj', `/CN=${names[0] ?? 'localhost'}`
		]);
		await writeFile(
			`${base}.ext`,
			`subjectAltName=${alt}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`
		);
		await run('openssl', [
			'x509', '-req', '-in', `${base}.csr`, '-CA', caFile, '-CAkey', caKey, '-set_serial', String(1000 + serial),
			'-out', `${base}.pem`, '-days', '7', '-extfile', `${base}.ext`
		]);
		const [cert, key] = await Promise.all([readFile(`${base}.pem`, 'utf8'), readFile(`${base}.key`, 'utf8')]);
		return { cert, key };
	}

	return { dir: folder, caFile, issue, remove: () => rm(folder, { recursive: true, force: true }) };
}
