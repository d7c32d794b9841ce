// Reads the settings of the build: build-settings.json holds the defaults, the environment of the build overrides
// each. Used by vite.config.ts only (Node side).
import { readFileSync } from 'node:fs';

export type BuildSettings = Record<string, string>;

export function readBuildSettings(file: string, env: NodeJS.ProcessEnv = process.env): BuildSettings {
	const defaults = JSON.parse(readFileSync(file, 'utf8')) as BuildSettings;
	const settings: BuildSettings = {};
	for (const [name, fallback] of Object.entries(defaults)) settings[name] = env[name] ?? fallback;
	return settings;
}
