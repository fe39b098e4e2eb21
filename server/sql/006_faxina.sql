-- Indexes for the periodic cleaning of rows past their use (faxina.cpp): each looks up its
-- table's rows by age.

CREATE INDEX renovacoes_usado ON renovacoes(usado_em) WHERE usado_em IS NOT NULL;
CREATE INDEX codigos_criado ON codigos(criado);
CREATE INDEX desafios_criado ON desafios(criado);
CREATE INDEX saida_correio_em ON saida_correio(em);
CREATE INDEX envios_criado ON envios(criado);
CREATE INDEX contas_pendentes ON contas(criado) WHERE NOT confirmado;
